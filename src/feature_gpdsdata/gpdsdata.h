#pragma once

#include "com/dispatch.h"
#include "com/eventsource.h"
#include "com/lock.h"
#include "com/object.h"
#include "feature_gpdsdata/kavlopipe.h"
#include "zv_common/eventworker.h"
#include "zv_common/productapifeature.h"
#include "zv_productinformation_clientimpl/zv_indicationclient.h"
#include "zv_server/helpers/xasversion.h"

#include "idl/zv_callcontrol.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Orv::ServerApi::Gpds {
class CContextConfigureReq;
class CContextActivateReq;
} // namespace Orv::ServerApi::Gpds

/// The PDP contexts of the phone's GPDS server, each with a pipe through which PPP or data can run.
///
/// COM methods run on the caller's thread, one at a time under the request lock: they share the default
/// stream, its filter and the pipe table. OnIndicationMsg runs on a thread of the host and only posts the
/// bytes to the worker, which decodes them and fires OnIndication.
class CGpdsData final : public Com::CObject<Com::CDual<IGpdsData>, Com::CEventSource<_IGpdsDataEvents>,
                                            CProductApiFeature<CGpdsData>>
{
public:
    static constexpr long kContextCount = 11;

    CGpdsData();

    STDMETHODIMP CreateContextIdentifier(long* contextId) override;
    STDMETHODIMP ActivateContext(long contextId, IContextActivationParameters* parameters) override;
    STDMETHODIMP CheckActivateContextParameters(IContextActivationParameters* parameters) override;
    STDMETHODIMP ModifyContext(long contextId, IContextModificationParameters* parameters) override;
    STDMETHODIMP DeactivateContext(long contextId) override;
    STDMETHODIMP SendData(long contextId, BSTR text, SAFEARRAY** data) override;
    STDMETHODIMP CreateContextActivationParameters(IContextActivationParameters** parameters) override;
    STDMETHODIMP CreateContextModificationParameters(IContextModificationParameters** parameters) override;
    STDMETHODIMP ContextIPAddress(long contextId, BSTR* address) override;
    STDMETHODIMP ContextStatus(long contextId, long* status) override;
    STDMETHODIMP AttachStatus(long* status) override;

    void OnIndicationMsg(const VARIANT& message, long resource);

private:
    using CPipe = Orv::Communication::CKavloPipe;

    void InitializeFeature() override;
    void FinalRelease() noexcept override;

    /// One exchange with the GPDS server, which receives only the answer with `responseId`. Throws.
    void SendGpdsRequest(Orv::Communication::CMessageInterface& request,
                         Orv::Communication::CMessageInterface& response, std::uint8_t responseId);
    void SendGpdsRequestWithTimeOut(Orv::Communication::CMessageInterface& request,
                                    Orv::Communication::CMessageInterface& response, std::uint8_t responseId,
                                    DWORD milliseconds);
    /// An exchange that takes whatever the GPDS server sends first, whatever filter an earlier step left.
    void SendStatusRequest(Orv::Communication::CMessageInterface& request,
                           Orv::Communication::CMessageInterface& response);
    Orv::ServerApi::CXasVersion QueryServerVersion();

    /// The pipe of a context id of 0 to 10, made on first use; null for any other id.
    CPipe* GetPipe(long contextId);
    void DeactivateAndRemovePipe(long contextId);

    // Activation and modification.
    void CheckActivation(long contextId, IContextActivationParameters* parameters);
    void Activate(long contextId, IContextActivationParameters& parameters);
    /// After a failed activation: no pipe and no active context may stay behind.
    void UndoActivation(long contextId) noexcept;
    void ConfigureContext(long contextId, IContextActivationParameters& parameters);
    /// Takes the next message as the server's answer to `request`, whatever it is.
    void RequireConfigured(Orv::Communication::CExchange& exchange,
                           Orv::ServerApi::Gpds::CContextConfigureReq& request);
    void FillContextConfigureRequest(long contextId, IContextActivationParameters& parameters,
                                     Orv::ServerApi::Gpds::CContextConfigureReq& request);
    void ConfigureLinkLayer(long contextId, long pppMode, std::uint8_t pipeHandle);
    void ActivatePlainContext(long contextId, IContextActivationParameters& parameters);
    void FillPdpAddress(long contextId, const std::wstring& address,
                        Orv::ServerApi::Gpds::CContextActivateReq& request);
    void Modify(long contextId, IContextModificationParameters& parameters);

    // PPP over the context's pipe.
    void ActivatePppContext(long contextId, IContextActivationParameters& parameters);
    void NegotiateLcp(CPipe& pipe);
    void AuthenticatePap(CPipe& pipe, const std::wstring& username, const std::wstring& password,
                         bool authenticated);
    void NegotiateIpcp(CPipe& pipe, const std::wstring& address);

    /// The address text of the parameters, as the phone gets it.
    std::wstring ReadAddressText(IContextActivationParameters& parameters, long addressType);

    void FireIndication(const Orv::Bytes& message);

    CIndicationClientImpl m_indications{*this};
    Com::CCriticalSection m_requestLock; ///< Held by each request for all of its exchanges.
    std::array<std::unique_ptr<CPipe>, kContextCount> m_pipes; ///< Under the request lock.
    /// The GPDS server's object, as the last creation of a context id told it; the peer of a new pipe.
    std::atomic<std::uint8_t> m_serverObject = 0;
    CEventWorker<Orv::Bytes> m_worker; ///< Last, so that it stops before the rest goes.
};
