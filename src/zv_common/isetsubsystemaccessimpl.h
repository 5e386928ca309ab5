#pragma once

#include "com/ptr.h"
#include "zv_common/diagnostics/exceptions.h"

#include "idl/zv_host.h"

#include <atomic>

/// The part of a COM class that takes the host's access object. It takes no reference: the host owns both,
/// and keeps the access object alive for as long as any of ours.
class ISetSubsystemAccessImpl : public ISetSubsystemAccess
{
public:
    using Interface = ISetSubsystemAccess;

    STDMETHODIMP SetSubsystemAccess(ISubsystemAccess* access) noexcept final
    {
        m_access = access;
        return OnSubsystemAccessSet(access);
    }

    /// Reports and throws ZV_E_NO_SUBSYSTEM_ACCESS when there is none.
    ISubsystemAccess* GetSubsystemAccess() const;

    /// One of the host's subsystems. Throws when the host does not give it.
    template <class I>
    Com::CPtr<I> GetSubsystem(const GUID& subsystem, Orv::Location where = Orv::Location::current()) const
    {
        Com::CPtr<IUnknown> object;
        Orv::ThrowIfFailed(GetSubsystemAccess()->GetSubsystem(subsystem, object.Put()), where);
        Com::CPtr<I> result = object.As<I>();
        Orv::ThrowQueryInterfaceIfFalse(static_cast<bool>(result), __uuidof(I), E_NOINTERFACE, where);
        return result;
    }

protected:
    ~ISetSubsystemAccessImpl() = default;

private:
    /// Gives the result of SetSubsystemAccess. `access` may be null.
    virtual HRESULT OnSubsystemAccessSet(ISubsystemAccess* /*access*/) noexcept { return S_OK; }

    std::atomic<ISubsystemAccess*> m_access = nullptr;
};
