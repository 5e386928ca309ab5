#pragma once

#include "com/dispatch.h"
#include "com/object.h"
#include "feature_gpdsdata/contextparameters.h"

/// A client's description of a change to an active PDP context.
class CContextModificationParameters final
    : public Com::CObject<Com::CDual<IContextModificationParameters>, CContextParameters>
{
public:
    ZV_NUMBER_PROPERTY(ProtocolReleaseType, m_protocolReleaseType)
    ZV_NUMBER_PROPERTY(ContextType, m_contextType)

    STDMETHODIMP get_RequestedQos(IQualityOfServiceParameters** value) override;
    STDMETHODIMP put_RequestedQos(IQualityOfServiceParameters* value) override;
    STDMETHODIMP CreateQualityOfServiceParameters(IQualityOfServiceParameters** parameters) override;

private:
    const char* ClassName() const noexcept override { return "CContextModificationParameters"; }
    HRESULT OwnCode(HRESULT checkResult) const noexcept override;

    CNumberProperty m_protocolReleaseType{kNotSet, CheckProtocolReleaseType};
    CNumberProperty m_contextType{kNotSet, CheckContextType};
    CQosProperty m_requestedQos;
};
