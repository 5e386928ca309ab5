#include "zv_common/communicationstream/cmnvrddll.h"

#include "com/registry.h"
#include "zv_common/communicationstream/streamresult.h"

#include <memory>
#include <optional>
#include <string>

namespace Orv::Communication {
namespace {

constexpr const char* kKeyPath = R"(Software\Kestrix\ORV\Communication API)";
constexpr const char* kValueName = "StreamsDll";

constexpr unsigned kOldestVersion = 4;
constexpr unsigned kTimeStampVersion = 5;

std::optional<unsigned> ReadProductMajorVersion(const std::wstring& path)
{
    const DWORD blockSize = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    const auto block = std::make_unique<BYTE[]>(blockSize);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    if (blockSize == 0 || !GetFileVersionInfoW(path.c_str(), 0, blockSize, block.get()) ||
        !VerQueryValueW(block.get(), L"\\", reinterpret_cast<void**>(&fixed), &size) || size < sizeof(*fixed))
        return std::nullopt;
    return HIWORD(fixed->dwProductVersionMS);
}

} // namespace

CCmnVrdDll::CCmnVrdDll(IDLogInterface* log) noexcept : CVrdFunctions{}, m_log(log)
{
    const CFunctionTrace trace("Orv::Communication::CCmnVrdDll::CCmnVrdDll", m_log);
}

HRESULT CCmnVrdDll::Initialize() noexcept
{
    return GuardedTransport("Orv::Communication::CCmnVrdDll::Initialize", m_log, [&] {
        ThrowIfFailed(LoadStreamsDll());
        ThrowIfFailed(GetFunctionAddresses());
    });
}

HRESULT CCmnVrdDll::LoadStreamsDll() noexcept
{
    return GuardedTransport("Orv::Communication::CCmnVrdDll::LoadStreamsDll", m_log, [&] {
        const Com::CRegistryKey key = Com::OpenMachineKey(kKeyPath);
        if (!key)
            ThrowStreamError(m_log, ZV_E_STREAM_REGISTRY_KEY, {kKeyPath});
        const auto directory = Com::ReadText(key, kValueName, MAX_PATH - 1);
        if (!directory || !directory->isTerminated)
            ThrowStreamError(m_log, ZV_E_STREAM_REGISTRY_VALUE, {kValueName});

        const std::wstring path = directory->text + L"\\cmn_vrd.dll";
        m_library.reset(LoadLibraryW(path.c_str()));
        if (!m_library)
            ThrowStreamError(m_log, ZV_E_STREAM_LIBRARY_LOAD);

        const std::optional<unsigned> version = ReadProductMajorVersion(path);
        if (!version)
            ThrowStreamError(m_log, ZV_E_STREAM_LIBRARY_VERSION);
        m_majorVersion = *version;
        if (m_majorVersion < kOldestVersion) {
            m_library.reset();
            ThrowStreamError(m_log, ZV_E_STREAM_LIBRARY_TOO_OLD);
        }
    });
}

template <class Function>
void CCmnVrdDll::Bind(Function& function, const char* name)
{
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(m_library.get(), name)));
    if (!function) {
        m_library.reset();
        ThrowStreamError(m_log, ZV_E_STREAM_LIBRARY_EXPORT, {name});
    }
}

HRESULT CCmnVrdDll::GetFunctionAddresses() noexcept
{
    return GuardedTransport("Orv::Communication::CCmnVrdDll::GetFunctionAddresses", m_log, [&] {
        Bind(VRDRegister, "VRDRegister");
        Bind(VRDUnregister, "VRDUnregister");
        Bind(VRDSend, "VRDSend");
        Bind(VRDCancelSend, "VRDCancelSend");
        Bind(VRDReceive, "VRDReceive");
        Bind(VRDClearBuffer, "VRDClearBuffer");
        Bind(VRDCancelReceive, "VRDCancelReceive");
        Bind(VRDDefineFilter, "VRDDefineFilter");
        Bind(VRDEnableUserFilter, "VRDEnableUserFilter");
        Bind(VRDClearFilter, "VRDClearFilter");
        Bind(VRDSubscribeEvents, "VRDSubscribeEvents");
        Bind(VRDUnSubscribeEvents, "VRDUnSubscribeEvents");
        Bind(VRDSetOnSentCallBack, "VRDSetOnSentCallBack");
        Bind(VRDReleaseCallBack, "VRDReleaseCallBack");
        Bind(VRDGetObjectID, "VRDGetObjectID");
        Bind(VRDEnableObjectIDFilter, "VRDEnableObjectIDFilter");
        Bind(VRDReleaseObjectID, "VRDReleaseObjectID");
        Bind(VRDGetUTID, "VRDGetUTID");
        Bind(VRDSetOnReceivedCallBack, "VRDSetOnReceivedCallBack");
        if (m_majorVersion >= kTimeStampVersion) {
            Bind(VRDGetRxMessageCount, "VRDGetRxMessageCount");
            Bind(VRDEnableTimeStamp, "VRDEnableTimeStamp");
        }
    });
}

} // namespace Orv::Communication
