#pragma once

#include "com/handle.h"
#include "com/ptr.h"

#include "idl/zv_callcontrol.h"
#include "idl/zv_host.h"

#include <stdexcept>
#include <string>

/// The installation that was built with this program, with a final backslash.
std::wstring StageDirectory();

/// The product, loaded as COM would load it. What cannot be done is thrown.
class CLoadedDll
{
public:
    explicit CLoadedDll(const std::wstring& directory = StageDirectory());

    HMODULE Get() const noexcept { return m_library.get(); }
    HRESULT GetClassObject(REFCLSID id, REFIID iid, void** object) const;
    bool CanUnloadNow() const;
    /// An object that is released inside one of its own events ends a little later, on another thread.
    bool WaitUntilUnused(DWORD milliseconds) const;
    /// False when the DLL is still in the process after `milliseconds`.
    bool Unload(DWORD milliseconds);

    /// Without `access`, the object is left unconnected.
    template <class I>
    Com::CPtr<I> Create(REFCLSID id, ISubsystemAccess* access) const
    {
        return Query<I>(CreateUnknown(id, access));
    }

    template <class I, class From>
    static Com::CPtr<I> Query(const Com::CPtr<From>& object)
    {
        Com::CPtr<I> result = object.template As<I>();
        if (!result)
            throw std::runtime_error("The object lacks an interface");
        return result;
    }

private:
    Com::CPtr<IUnknown> CreateUnknown(REFCLSID id, ISubsystemAccess* access) const;

    std::wstring m_path;
    Com::CLibrary m_library;
};
