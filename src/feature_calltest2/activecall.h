#pragma once

#include "com/dispatch.h"
#include "com/eventsource.h"
#include "com/handle.h"
#include "com/object.h"
#include "feature_calltest2/callfailure.h"
#include "feature_calltest2/callserver.h"
#include "zv_common/productapifeature.h"
#include "zv_productinformation_clientimpl/zv_indicationclient.h"

#include "idl/zv_callcontrol.h"

#include <atomic>
#include <cstdint>

/// One dialled or incoming call. Its creator sets it up through the plain setters; the client drives it.
///
/// Threads: the COM methods run on the client's threads, OnIndicationMsg on a thread of the host. Each field
/// is atomic, and the answer event is what a waiting client is woken by. It fires no event.
class CActiveCall final : public Com::CObject<Com::CDual<IActiveCall>, Com::CEventSource<_IActiveCallEvents>,
                                              CProductApiFeature<CActiveCall>>
{
public:
    static constexpr long kCallServer = 1;
    static constexpr long kVipServer = 163;

    CActiveCall();

    STDMETHODIMP AnswerCall() override;
    STDMETHODIMP ReleaseCall() override;
    STDMETHODIMP RejectIncomingCall() override;
    STDMETHODIMP get_Id(long* value) override;
    STDMETHODIMP get_Cause(long* value) override;
    STDMETHODIMP get_Type(long* value) override;
    STDMETHODIMP get_Status(long* value) override;
    STDMETHODIMP WaitForAnswer() override;
    STDMETHODIMP SendDtmf(long pauseLength, BSTR digits) override;
    STDMETHODIMP Hold(long operation) override;

    // Not on the interface: nothing calls them, but they answer like get_Cause.
    HRESULT get_GsmCause(long* value);
    HRESULT get_CauseType(long* value);
    HRESULT get_CauseTypeCs(long* value);

    // The set-up. Each logs its value and never fails.
    void put_Timeout(unsigned long milliseconds) noexcept;
    /// Takes the whole call id byte: the id in the low 3 bits, flags in the others. Id 0 is no call.
    void put_Id(long idByte) noexcept;
    void put_Cause(long cause) noexcept;
    void put_GsmCause(long cause) noexcept;
    void put_CauseType(long causeType) noexcept;
    void put_CauseTypeCs(long causeType) noexcept;
    void put_Type(long type) noexcept;
    void put_Status(long status) noexcept;

    void OnIndicationMsg(const VARIANT& message, long resource);

    // For the requests of the call's server, which act on the call.
    long CallId() const noexcept { return m_callId; }
    long Type() const noexcept { return m_type; }
    void MarkGone() noexcept { m_gone = true; }
    /// False, with nothing changed, when `idByte` is of another call; else its flags become the call's.
    bool MatchCallId(long idByte) noexcept;

    /// Runs a step of AnswerCall that may fail on the stream or in get_Id. Unlike the call's other methods,
    /// AnswerCall reports such a failure with a text of its own: a transport library need not give one.
    template <class Step>
    decltype(auto) AnswerStep(Step&& step)
    {
        try {
            return step();
        } catch (const Orv::CHrException& failure) {
            Fail(failure.GetHResult());
        }
    }

private:
    // Bits of the call id byte above the id.
    static constexpr std::uint8_t kFlagBits = 0xF8;
    static constexpr std::uint8_t kDtmfAllowed = 0x80;

    void InitializeFeature() override;
    void FinalRelease() noexcept override;

    HRESULT GetField(const char* function, const std::atomic<long>& field, long* value) noexcept;
    void SetField(const char* function, const char* text, std::atomic<long>& field, long value) noexcept;
    void ReleaseWithCause(long cause);
    /// The server of the call's type. A type that no server carries is reported and thrown.
    const ICallServer& Server();
    void CheckNotGone(Orv::Location where = Orv::Location::current()) const;

    CIndicationClientImpl m_indications{*this};
    const Com::CEvent m_answered;
    std::atomic<long> m_callId = 0;
    std::atomic<long> m_type = -1;
    std::atomic<const ICallServer*> m_server = nullptr; ///< Of the type above, picked when it is set.
    std::atomic<long> m_status = -1;
    std::atomic<long> m_causeType = 0;
    std::atomic<long> m_causeTypeCs = 0;
    std::atomic<long> m_cause = -1;
    std::atomic<long> m_gsmCause = -1;
    std::atomic<bool> m_gone = false;
    std::atomic<unsigned long> m_timeout = 10000;
    std::atomic<std::uint8_t> m_idFlags = 0;
};
