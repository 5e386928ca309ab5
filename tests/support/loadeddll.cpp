#include "support/loadeddll.h"

#include "com/module.h"
#include "support/poll.h"

namespace {

template <class Function>
Function* Export(HMODULE library, const char* name)
{
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

} // namespace

std::wstring StageDirectory()
{
    const std::wstring own = Com::ModuleDirectory();
    return own.substr(0, own.rfind(L'\\', own.size() - 2)) + L"\\stage\\";
}

CLoadedDll::CLoadedDll(const std::wstring& directory)
    : m_path(directory + L"zv_callcontrol_impl.dll"), m_library(LoadLibraryW(m_path.c_str()))
{
    if (!m_library)
        throw std::runtime_error("The DLL cannot be loaded");
}

HRESULT CLoadedDll::GetClassObject(REFCLSID id, REFIID iid, void** object) const
{
    return Export<decltype(DllGetClassObject)>(Get(), "DllGetClassObject")(id, iid, object);
}

bool CLoadedDll::CanUnloadNow() const
{
    return Export<decltype(DllCanUnloadNow)>(Get(), "DllCanUnloadNow")() == S_OK;
}

bool CLoadedDll::WaitUntilUnused(DWORD milliseconds) const
{
    return Poll(milliseconds, [&] { return CanUnloadNow(); });
}

bool CLoadedDll::Unload(DWORD milliseconds)
{
    m_library.reset();
    return Poll(milliseconds, [&] { return GetModuleHandleW(m_path.c_str()) == nullptr; });
}

Com::CPtr<IUnknown> CLoadedDll::CreateUnknown(REFCLSID id, ISubsystemAccess* access) const
{
    Com::CPtr<IClassFactory> factory;
    Com::CPtr<IUnknown> object;
    if (GetClassObject(id, IID_IClassFactory, factory.PutVoid()) != S_OK ||
        factory->CreateInstance(nullptr, IID_IUnknown, object.PutVoid()) != S_OK)
        throw std::runtime_error("The object cannot be created");

    const auto target = access ? object.As<ISetSubsystemAccess>() : nullptr;
    if (target && target->SetSubsystemAccess(access) != S_OK)
        throw std::runtime_error("The object cannot be connected");
    return object;
}
