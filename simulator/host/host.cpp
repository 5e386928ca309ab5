/*
 * Plays the process that the DLL's objects live in. GetAccess gives the entry point, whose
 * GetSubsystem leads by GUID to the product, connection or indication object, and these lead on to
 * the log, the link and the indication managers. What they hand out goes through GiveOut, where
 * the hook can refuse it. In the other direction, Indicate and FireConnectionEvent send messages
 * and events to the subscribers.
 */
#include "simulator/host/host.h"

#include "com/dispatch.h"
#include "com/eventsource.h"

namespace Simulator {

using Com::CUntyped;

template <class I, class T>
HRESULT CHost::GiveOut(std::string_view call, I** out, const Com::CPtr<T>& object)
{
    *out = nullptr;
    if (const HRESULT result = hook(call); FAILED(result))
        return result;
    *out = object.template As<I>().Detach();
    return *out ? S_OK : E_NOINTERFACE;
}

/// The product subsystem, and every level of its configuration.
class CHost::CProduct final
    : public Com::CObject<CUntyped<IProductSubsystem>, CUntyped<IProductConfiguration>,
                          CUntyped<IConfigurationStore>, CUntyped<IConfigurationProfile>,
                          CUntyped<IConfigurationSettings>>
{
public:
    explicit CProduct(CHost& host) noexcept : m_host(host) {}

    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }

    STDMETHODIMP GetDiagnosticLog(IUnknown** out) override
    {
        return m_host.GiveOut(__func__, out, m_host.log);
    }
    STDMETHODIMP GetStore(IConfigurationStore** out) override { return GiveSelf(__func__, out); }
    STDMETHODIMP GetActiveProfile(IConfigurationProfile** out) override { return GiveSelf(__func__, out); }
    STDMETHODIMP GetSettings(IConfigurationSettings** out) override { return GiveSelf(__func__, out); }

    STDMETHODIMP GetBoolean(BSTR key, VARIANT_BOOL* value) override
    {
        // An unknown key is turned down before the hook hears of it, and *value is written only on
        // success.
        if (Com::View(key) != L"/ProductConfiguration/CallControlConfiguration/UseSimlessCall")
            return E_INVALIDARG;
        const HRESULT result = m_host.hook(__func__);
        if (SUCCEEDED(result))
            *value = m_host.useSimlessCall ? VARIANT_TRUE : VARIANT_FALSE;
        return result;
    }

private:
    template <class I>
    HRESULT GiveSelf(std::string_view call, I** out)
    {
        return m_host.GiveOut(call, out, m_host.m_product);
    }

    CHost& m_host;
};

/// The connection subsystem, and its one connection.
class CHost::CConnection final
    : public Com::CObject<CUntyped<IConnectionSubsystem>, CUntyped<IConnection>,
                          Com::CEventSource<_IConnectionEvents, Com::ESinks::kDirect>>
{
public:
    explicit CConnection(CHost& host) : m_host(host) {}

    STDMETHODIMP GetConnection(IUnknown** out) override
    {
        // The link stands in as the faulty connection: this call can succeed, since it asks just
        // for IUnknown, and the failure comes when the caller queries for IConnection.
        return m_host.hasFaultyConnection ? m_host.GiveOut(__func__, out, m_host.link)
                                          : m_host.GiveOut(__func__, out, m_host.m_connection);
    }

    STDMETHODIMP GetStreamConnection(IUnknown** out) override
    {
        return m_host.GiveOut(__func__, out, m_host.link);
    }

private:
    CHost& m_host;
};

class CHost::CIndicationSubsystem final : public Com::CObject<CUntyped<IIndicationSubsystem>>
{
public:
    explicit CIndicationSubsystem(CHost& host) noexcept : m_host(host) {}

    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }

    STDMETHODIMP CreateIndicationManager(IUnknown** out) override
    {
        // The manager is made before GiveOut asks the hook. If the hook refuses, the temporary
        // pointer drops the manager again.
        return m_host.GiveOut(__func__, out, m_host.indications.CreateManager());
    }

private:
    CHost& m_host;
};

class CHost::CAccess final : public Com::CObject<ISubsystemAccess>
{
public:
    explicit CAccess(CHost& host) noexcept : m_host(host) {}

    STDMETHODIMP GetSubsystem(REFGUID subsystem, IUnknown** out) override
    {
        // The hook gets the same name for all three, so it cannot tell which subsystem was asked
        // for.
        if (subsystem == GUID_ProductSubsystem)
            return m_host.GiveOut(__func__, out, m_host.m_product);
        if (subsystem == GUID_ConnectionSubsystem)
            return m_host.GiveOut(__func__, out, m_host.m_connection);
        if (subsystem == GUID_IndicationSubsystem)
            return m_host.GiveOut(__func__, out, m_host.m_indicationSubsystem);
        *out = nullptr;
        return E_INVALIDARG;
    }

private:
    CHost& m_host;
};

// The services get *this while the host is still being built, so their constructors may store the
// reference but not use it.
CHost::CHost(ELogging logging)
    : link(Com::Make<CLink>()),
      log(logging == kWithLog ? Com::Make<CLog>() : nullptr),
      m_access(Com::Make<CAccess>(*this)),
      m_product(Com::Make<CProduct>(*this)),
      m_connection(Com::Make<CConnection>(*this)),
      m_indicationSubsystem(Com::Make<CIndicationSubsystem>(*this))
{}

CHost::~CHost() = default;

ISubsystemAccess* CHost::GetAccess() const noexcept
{
    // The pointer is borrowed from m_access; a caller that keeps it must add a reference.
    return m_access.Get();
}

void CHost::Indicate(Bytes message)
{
    // Read before the message is moved away; at() throws if the message is too short to have this
    // byte.
    const Byte resource = message.at(kResource);
    indications.Post(resource, std::move(message));
}

void CHost::FireConnectionEvent(EConnectionEvent event)
{
    m_connection->Fire(event);
}

} // namespace Simulator
