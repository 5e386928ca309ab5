// SIM-less calls: the switch on server 72, and the circuit-switched registration on server 10. Neither server
// has generated messages, so their bytes are written and read here.

#include "feature_calltest2/calltest2.h"
#include "texts/calltest_codes.h"
#include "zv_common/communicationstream/bytemessage.h"

namespace {

using Orv::Communication::CXasMessage;

constexpr long kCallServerResource = 1;
constexpr std::uint8_t kSimlessResource = 72;
constexpr std::uint8_t kNetworkResource = 10;

constexpr std::uint8_t kSwitchRequest = 0xBE;
constexpr std::uint8_t kSwitchResponse = 0xBF;
constexpr std::uint8_t kSwitchEcho = 0x25;
constexpr std::uint8_t kSwitchDone = 0x3D;
constexpr std::uint8_t kSimlessIndication = 0x18;
constexpr std::uint8_t kSimlessOn = 0x22;

constexpr std::uint8_t kRegistrationRequest = 0x00;
constexpr std::uint8_t kRegistrationResponse = 0x01;
constexpr std::uint8_t kRegistrationIndication = 0x02;
constexpr std::uint8_t kStatusSubBlock = 0;

constexpr std::uint8_t kCommonMessage = 240;
constexpr std::uint8_t kNotServed = 1;
constexpr std::uint8_t kNotReachable = 20;

constexpr std::size_t kMessageId = 9;
constexpr std::size_t kFirstPayload = 10;
constexpr std::size_t kSecondPayload = 11;
constexpr std::size_t kFirstSubBlock = 12;

constexpr DWORD kSwitchTimeOut = 5000;
constexpr long kDialSwitchTime = 5000;
constexpr DWORD kRegistrationTime = 30000;
/// Statuses up to this one let a call be placed.
constexpr long kLastRegistered = 2;
constexpr long kUnknownRegistration = 3;

/// The status in the first status sub-block; `unknown` when that sub-block is cut off before its status.
/// Nothing without a status sub-block. The walk ends at the count or the end of the message.
std::optional<long> RegistrationStatus(Orv::ByteView message, long unknown)
{
    std::size_t offset = kFirstSubBlock;
    for (unsigned left = Orv::At(message, kSecondPayload); left > 0 && offset < message.size(); --left) {
        constexpr std::size_t kLength = 1;
        constexpr std::size_t kStatus = 2;
        if (message[offset] == kStatusSubBlock)
            return offset + kStatus < message.size() ? message[offset + kStatus] : unknown;
        if (offset + kLength >= message.size() || message[offset + kLength] == 0)
            break;
        offset += message[offset + kLength];
    }
    return std::nullopt;
}

} // namespace

STDMETHODIMP CCallTest2::SetSimlessMode(long milliseconds)
{
    return Guarded("CCallTest2::SetSimlessMode", [&] {
        m_simless = true;
        m_simlessConfirmed.Reset();
        m_callIndications.Subscribe(kSimlessResource);
        // Calls must not go unheard after a failure, so every way out listens to the call server again.
        const auto restore = [&] { m_callIndications.Subscribe(kCallServerResource); };
        try {
            Orv::ThrowIfFailed(SwitchSimlessMode());
        } catch (...) {
            CleanUp(restore);
            throw;
        }

        const DWORD waited = m_simlessConfirmed.Wait(static_cast<DWORD>(milliseconds));
        restore();
        return waited == WAIT_TIMEOUT ? ReportError(ZV_E_CALL_SIMLESS_TIMEOUT) : S_OK;
    });
}

HRESULT CCallTest2::SwitchSimlessMode()
{
    return Guarded("CCallTest2::SwitchSimlessMode", [&] {
        CXasMessage request(GetLogInterface(), kSimlessResource, kSwitchRequest, {kSwitchEcho, 0x00, 0x02});
        CXasMessage response(GetLogInterface(), kSimlessResource, kSwitchResponse);
        const StreamPtr stream = GetDefaultStream();
        // It stays so for the object's later requests.
        Orv::ThrowIfFailed(stream->SetTimeOut(Orv::Communication::kReceiveTimeOut, kSwitchTimeOut));
        Orv::ThrowIfFailed(stream->MsgIO(request, response));

        const std::uint8_t first = response.ByteAt(kFirstPayload);
        if (response.ByteAt(kMessageId) == kCommonMessage &&
            (first == kNotServed || first == kNotReachable)) {
            // The caller is told, the log is not.
            const Orv::CRefusal refusal(request, &response);
            Orv::ThrowIfFailed(Orv::ReportFeatureErrorAndLog(nullptr, ZV_E_CALL_SIMLESS_NO_SERVER,
                                                             {refusal.server, refusal.request}));
        }
        if (first != kSwitchEcho)
            return ReportRefusal(ZV_E_CALL_SIMLESS_REFUSED, request, response);
        if (response.ByteAt(kSecondPayload) != kSwitchDone)
            return ReportError(ZV_E_CALL_SIMLESS_NOT_SET);
        return S_OK;
    });
}

HRESULT CCallTest2::GetCsRegistrationStatus(long* status)
{
    return Guarded("CCallTest2::GetCsRegistrationStatus", [&] {
        Orv::ThrowUnhandledIfFalse(status != nullptr, ZV_E_CALL_BAD_ARGUMENT);
        CXasMessage request(GetLogInterface(), kNetworkResource, kRegistrationRequest);
        CXasMessage response(GetLogInterface(), kNetworkResource, kRegistrationResponse);
        Orv::ThrowIfFailed(GetDefaultStream()->MsgIO(request, response));

        const Orv::ByteView bytes = response.View();
        if (bytes.size() <= kMessageId || bytes[kMessageId] != kRegistrationResponse)
            return ReportError(ZV_E_CALL_REGISTRATION_FAILED);
        if (const std::uint8_t result = response.ByteAt(kFirstPayload); result != 0) {
            constexpr std::uint8_t kResult1 = 1;
            constexpr std::uint8_t kResult5 = 5;
            constexpr std::uint8_t kResult17 = 17;
            const HRESULT code = result == kResult1    ? ZV_E_CALL_REGISTRATION_1
                                 : result == kResult5  ? ZV_E_CALL_REGISTRATION_5
                                 : result == kResult17 ? ZV_E_CALL_REGISTRATION_17
                                                       : ZV_E_CALL_REGISTRATION_FAILED;
            return ReportRefusal(code, request, response);
        }
        const std::optional<long> found =
            response.GetSize() > kSecondPayload ? RegistrationStatus(response.View(), *status) : std::nullopt;
        if (!found)
            return ReportError(ZV_E_CALL_REGISTRATION_FAILED);
        *status = *found;
        return S_OK;
    });
}

HRESULT CCallTest2::ReadSimlessConfiguration() noexcept
{
    m_simless = false;
    Com::CPtr<IUnknown> subsystem;
    try {
        Orv::ThrowIfFailed(GetSubsystemAccess()->GetSubsystem(GUID_ProductSubsystem, subsystem.Put()));
    } catch (const std::exception& exception) {
        return Orv::HResultFromException(GetLogInterface(), exception);
    }

    // A host without the configuration, or with a faulty one, has no SIM-less calls.
    const auto configuration = subsystem.As<IProductConfiguration>();
    if (!configuration)
        return ReportError(E_NOINTERFACE);
    Com::CPtr<IConfigurationStore> store;
    Com::CPtr<IConfigurationProfile> profile;
    Com::CPtr<IConfigurationSettings> settings;
    HRESULT result = configuration->GetStore(store.Put());
    if (SUCCEEDED(result) && store)
        result = store->GetActiveProfile(profile.Put());
    if (SUCCEEDED(result) && profile)
        result = profile->GetSettings(settings.Put());
    VARIANT_BOOL value = VARIANT_FALSE;
    if (SUCCEEDED(result) && settings) {
        const Com::CBstr key(L"/ProductConfiguration/CallControlConfiguration/UseSimlessCall");
        result = settings->GetBoolean(key.Get(), &value);
    }
    if (FAILED(result))
        return ReportError(result);
    if (!store || !profile || !settings)
        return ReportError(E_NOINTERFACE);
    m_simless = value == VARIANT_TRUE;
    return S_OK;
}

HRESULT CCallTest2::PrepareSimlessCall()
{
    // A failed read means no SIM-less calls; its error text may remain.
    ReadSimlessConfiguration();
    if (!m_simless)
        return S_OK;

    m_registered.Reset();
    Com::CPtr<ICallTest3> self(this);
    if (const HRESULT result = self->SetSimlessMode(kDialSwitchTime); FAILED(result))
        return result;

    m_callIndications.Subscribe(kNetworkResource);
    const auto restore = [&] { m_callIndications.Subscribe(kCallServerResource); };
    if (m_registered.Wait(kRegistrationTime) != WAIT_TIMEOUT) {
        restore();
        return S_OK;
    }

    long status = kUnknownRegistration;
    const HRESULT result = GetCsRegistrationStatus(&status);
    CleanUp(restore);
    if (FAILED(result))
        return result;
    return status > kLastRegistered ? ReportError(ZV_E_CALL_NOT_REGISTERED) : S_OK;
}

void CCallTest2::WatchSimless(const Orv::Bytes& message, long resource)
{
    if (resource == kSimlessResource) {
        if (Orv::At(message, kMessageId) == kSimlessIndication &&
            Orv::At(message, kFirstPayload) == kSimlessOn)
            m_simlessConfirmed.Set();
        return;
    }
    if (Orv::At(message, kMessageId) != kRegistrationIndication)
        return;
    if (RegistrationStatus(message, kUnknownRegistration).value_or(kUnknownRegistration) <= kLastRegistered)
        m_registered.Set();
}
