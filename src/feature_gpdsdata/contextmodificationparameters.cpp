#include "feature_gpdsdata/contextmodificationparameters.h"

STDMETHODIMP CContextModificationParameters::get_RequestedQos(IQualityOfServiceParameters** value)
{
    return GetQos(__func__, m_requestedQos, value, ZV_E_MODIFICATION_NULL_QOS);
}

STDMETHODIMP CContextModificationParameters::put_RequestedQos(IQualityOfServiceParameters* value)
{
    return PutQos(__func__, m_requestedQos, value, ZV_E_MODIFICATION_NULL_QOS);
}

STDMETHODIMP
CContextModificationParameters::CreateQualityOfServiceParameters(IQualityOfServiceParameters** parameters)
{
    return CreateQos(__func__, parameters, ZV_E_GPDS_NULL_POINTER);
}

HRESULT CContextModificationParameters::OwnCode(HRESULT checkResult) const noexcept
{
    return checkResult == ZV_E_CONTEXT_PROTOCOL_RELEASE ? ZV_E_MODIFICATION_PROTOCOL_RELEASE : checkResult;
}
