#pragma once

#include "simulator/host/indications.h"
#include "simulator/host/link.h"
#include "simulator/host/log.h"

#include <atomic>

namespace Simulator {

/// The services that the DLL's objects expect of the process that they live in. It must outlive them all.
class CHost final : public IPc
{
public:
    enum ELogging : bool { kWithoutLog, kWithLog };
    enum EConnectionEvent : DISPID {
        kConnectionEvent2 = DISPID_CONNECTION_ONCONNECTIONEVENT2,
        kConnectionInitialized = DISPID_CONNECTION_ONCONNECTIONINITIALIZED,
        kConnectionEvent4 = DISPID_CONNECTION_ONCONNECTIONEVENT4
    };

    explicit CHost(ELogging logging = kWithLog);
    CHost(const CHost&) = delete;
    CHost& operator=(const CHost&) = delete;
    ~CHost();

    ISubsystemAccess* GetAccess() const noexcept;

    void Send(const Bytes& message) override { link->Deliver(message); }
    void Indicate(Bytes message) override;
    /// On the calling thread.
    void FireConnectionEvent(EConnectionEvent event);

    const Com::CPtr<CLink> link;
    const Com::CPtr<CLog> log; ///< Null in a host without one.
    CIndications indications;

    /// Sees the methods of the host's services that give something out, under their names.
    CCallHook hook;
    /// The product configuration's UseSimlessCall.
    std::atomic<bool> useSimlessCall = false;
    /// Gives out a connection object that lacks IConnection.
    std::atomic<bool> hasFaultyConnection = false;

private:
    class CAccess;
    class CProduct;
    class CConnection;
    class CIndicationSubsystem;

    template <class I, class T>
    HRESULT GiveOut(std::string_view call, I** out, const Com::CPtr<T>& object);

    const Com::CPtr<CAccess> m_access;
    const Com::CPtr<CProduct> m_product;
    const Com::CPtr<CConnection> m_connection;
    const Com::CPtr<CIndicationSubsystem> m_indicationSubsystem;
};

} // namespace Simulator
