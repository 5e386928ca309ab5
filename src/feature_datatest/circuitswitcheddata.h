#pragma once

#include "com/dispatch.h"
#include "com/eventsource.h"
#include "com/lock.h"
#include "com/object.h"
#include "feature_datatest/networkstatus.h"
#include "feature_shared/callstatus.h"
#include "zv_common/eventworker.h"
#include "zv_common/productapifeature.h"
#include "zv_productinformation_clientimpl/zv_indicationclient.h"
#include "zv_server/helpers/xasversion.h"

#include "idl/zv_callcontrol.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

/// A circuit-switched data link: a data call that the socket server sets up, with or without a number.
///
/// The COM methods run on the callers' threads and share the default stream, so a client calls one at a
/// time. The indications of the socket and call servers arrive on threads of the host, which only queue them;
/// the worker keeps the addresses and fires the events.
class CCircuitSwitchedData final
    : public Com::CObject<Com::CDual<ICircuitSwitchedData>, Com::CEventSource<_ICircuitSwitchedDataEvents>,
                          CProductApiFeature<CCircuitSwitchedData>>
{
public:
    /// Without the socket server's version it cannot choose a layout, and so is of no use.
    static constexpr bool kReturnsInitializeFailure = true;

    CCircuitSwitchedData();

    STDMETHODIMP OpenConnection(BSTR phoneNumber, BSTR userName, BSTR password, long authentication,
                                BSTR initString) override;
    STDMETHODIMP CloseConnection(long closeType) override;
    STDMETHODIMP ReserveNewPhoneSocket(long protocol, long addressFamily, IPhoneSocket** socket) override;
    STDMETHODIMP get_PeerIpAddress(BSTR* value) override;
    STDMETHODIMP get_OwnIpAddress(BSTR* value) override;
    STDMETHODIMP get_LinkIdentifier(long* value) override;
    STDMETHODIMP put_LinkIdentifier(long value) override;

    /// On a thread of the host, for either server.
    void OnIndicationMsg(const VARIANT& message, long resource);

private:
    /// One of the two kinds of indication.
    struct CEvent
    {
        bool isCall = false;
        CNetworkStatus network;
        CCallStatus call;
    };

    /// What OpenConnection was given, for the request that it builds.
    struct COpenRequest
    {
        BSTR phoneNumber;
        BSTR userName;
        BSTR password;
        bool authenticated;
        BSTR initString;
    };

    void InitializeFeature() override;
    void FinalRelease() noexcept override;

    template <class Request>
    void OpenLink(Request& request);
    template <class Request>
    void FillWithNumber(Request& request, const COpenRequest& open) const;
    template <class Request>
    void FillWithoutNumber(Request& request, const COpenRequest& open) const;

    void OnNetworkStatusIndication(Orv::ByteView message);
    void OnCallStatusIndication(Orv::ByteView message);

    /// On the worker thread.
    void FireEvent(const CEvent& event);
    void FireNetworkStatus(const CNetworkStatus& status);

    HRESULT GetAddress(const char* function, const Com::CLocked<std::optional<std::wstring>>& address,
                       HRESULT missingCode, BSTR* value) noexcept;

    CIndicationClientImpl m_socketIndications{*this};
    CIndicationClientImpl m_callIndications{*this};

    Com::CLocked<std::optional<std::wstring>> m_ownIpAddress;
    Com::CLocked<std::optional<std::wstring>> m_peerIpAddress;
    std::atomic<std::uint8_t> m_linkId = 0;
    std::atomic<std::uint8_t> m_reservationId = 0;
    /// Asked once, when the host is given.
    std::atomic<Orv::ServerApi::CXasVersion> m_serverVersion;

    /// Last, so that it stops before what it uses goes.
    CEventWorker<CEvent> m_worker;
};
