#pragma once

#include "com/dispatch.h"
#include "com/eventsource.h"
#include "com/handle.h"
#include "com/lock.h"
#include "com/object.h"
#include "feature_calltest2/callserver.h"
#include "zv_common/eventworker.h"
#include "zv_common/productapifeature.h"
#include "zv_productinformation_clientimpl/zv_indicationclient.h"

#include "idl/zv_callcontrol.h"

#include <atomic>
#include <cstdint>
#include <optional>

/// Dial of ICallTest2 obeys the product configuration's SIM-less setting; that of the later interfaces does
/// not. Each shim hands its Dial to an operation of its own.
class ICallTest2ForwardingShim : public Com::CDual<ICallTest2>
{
public:
    STDMETHODIMP Dial(long type, BSTR destination, BSTR destinationSubaddress, BSTR originSubaddress,
                      IActiveCall** call) final
    {
        return Dial_ICallTest2(type, destination, destinationSubaddress, originSubaddress, call);
    }
    virtual HRESULT Dial_ICallTest2(long type, BSTR destination, BSTR destinationSubaddress,
                                    BSTR originSubaddress, IActiveCall** call) = 0;

protected:
    ~ICallTest2ForwardingShim() = default;
};

/// Dial of ICallTest3 and of ICallTest4, which dial at once.
template <class I>
class CDirectDialShim : public Com::CDual<I>
{
public:
    STDMETHODIMP Dial(long type, BSTR destination, BSTR destinationSubaddress, BSTR originSubaddress,
                      IActiveCall** call) final
    {
        return Dial_ICallTest3(type, destination, destinationSubaddress, originSubaddress, call);
    }
    virtual HRESULT Dial_ICallTest3(long type, BSTR destination, BSTR destinationSubaddress,
                                    BSTR originSubaddress, IActiveCall** call) = 0;

protected:
    ~CDirectDialShim() = default;
};

using ICallTest3ForwardingShim = CDirectDialShim<ICallTest3>;
using ICallTest4ForwardingShim = CDirectDialShim<ICallTest4>;

/// The call test object: dials, waits for incoming calls, reads call status and call timers, and turns the
/// call servers' indications into events.
///
/// Threads: the COM methods run on the client's threads; OnIndicationMsg on the host's, where it only decodes
/// and posts; the worker fires the events and makes the objects of incoming calls. The pending incoming call
/// is under its lock; the flags and the time-out are atomic.
class CCallTest2 final
    : public Com::CObject<ICallTest2ForwardingShim, ICallTest3ForwardingShim, ICallTest4ForwardingShim,
                          Com::CEventSource<_ICallTest2Events>, CProductApiFeature<CCallTest2>>
{
public:
    CCallTest2();

    HRESULT Dial_ICallTest2(long type, BSTR destination, BSTR destinationSubaddress, BSTR originSubaddress,
                            IActiveCall** call) override;
    HRESULT Dial_ICallTest3(long type, BSTR destination, BSTR destinationSubaddress, BSTR originSubaddress,
                            IActiveCall** call) override;
    STDMETHODIMP WaitForIncomingCall(IActiveCall** call) override;
    STDMETHODIMP get_Timeout(long* value) override;
    STDMETHODIMP put_Timeout(long value) override;
    STDMETHODIMP GetCallStatus(long callId, long* status) override;
    STDMETHODIMP SetSimlessMode(long milliseconds) override;
    STDMETHODIMP GetCallTimes(long selector, long timerType, ICallTimes** times) override;

    void OnIndicationMsg(const VARIANT& message, long resource);

private:
    enum class EKind : long { kIncomingCall = 0, kCallStatus = 1, kDtmfStatus = 2, kHold = 3 };

    /// One event to come.
    struct CRecord
    {
        EKind kind;
        long timeout;
        long callId;
        long type = -1;
        long status = -1;
        long causeType = 0;
        long causeTypeCs = 0;
        long cause = -1;
        long gsmCause = -1;
    };

    void InitializeFeature() override;
    void FinalRelease() noexcept override;

    HRESULT PlaceCall(const char* function, bool prepareSimless, long type, BSTR destination,
                      BSTR destinationSubaddress, BSTR originSubaddress, IActiveCall** call) noexcept;
    void ReleaseAbandonedCall(const ICallServer& server, long callId) noexcept;

    // SIM-less calls: the switch on one server, and the circuit-switched registration on another. Neither has
    // generated messages.
    static constexpr std::uint8_t kSimlessResource = 72;
    static constexpr std::uint8_t kNetworkResource = 10;

    void PrepareSimlessCall();
    void SwitchSimlessMode();
    /// `unknown` when the status sub-block is cut off before its status.
    long GetCsRegistrationStatus(long unknown);
    void ReadSimlessConfiguration();
    void WatchSimless(const Orv::Bytes& message, long resource);

    // Events.
    std::optional<CRecord> RecordOf(const Orv::Bytes& message, long resource);
    void FireEvent(const CRecord& record);
    Com::CPtr<IActiveCall> TakePendingCall() noexcept;

    CIndicationClientImpl m_callIndications{*this};
    CIndicationClientImpl m_vipIndications{*this};
    const Com::CEvent m_incomingCall;
    const Com::CEvent m_simlessConfirmed;
    const Com::CEvent m_registered;
    std::atomic<long> m_timeout = 10000;
    std::atomic<bool> m_simless = false;
    Com::CCriticalSection m_pendingLock; ///< Guards the member below.
    Com::CPtr<IActiveCall> m_pendingCall GUARDED_BY(m_pendingLock);
    CEventWorker<CRecord> m_worker; ///< Last, so that it is stopped before the rest goes.
};
