#include "feature_gpdsdata/contextparameters.h"

#include "feature_gpdsdata/qualityofserviceparameters.h"
#include "feature_shared/valuechecks.h"
#include "zv_common/featureobject.h"

HRESULT CheckContextType(long value) noexcept
{
    return CheckBetween(value, 0, 2, ZV_E_CONTEXT_TYPE);
}

HRESULT CheckProtocolReleaseType(long value) noexcept
{
    return CheckBetween(value, kNotSet, 2, ZV_E_CONTEXT_PROTOCOL_RELEASE);
}

HRESULT CContextParameters::GetQos(const char* method, const CQosProperty& property,
                                   IQualityOfServiceParameters** value, HRESULT nullCode) noexcept
{
    return GuardedMethod(method, [&] {
        Orv::ThrowUnhandledIfFalse(value != nullptr, nullCode);
        *value = property.Get().Detach();
    });
}

HRESULT CContextParameters::PutQos(const char* method, CQosProperty& property,
                                   IQualityOfServiceParameters* value, HRESULT nullCode) noexcept
{
    return GuardedMethod(method, [&] {
        Orv::ThrowUnhandledIfFalse(value != nullptr, nullCode);
        property.Set(Com::CPtr(value));
    });
}

HRESULT CContextParameters::CreateQos(const char* method, IQualityOfServiceParameters** parameters,
                                      HRESULT nullCode) noexcept
{
    return GuardedMethod(method, [&] {
        Orv::ThrowUnhandledIfFalse(parameters != nullptr, nullCode);
        Orv::ThrowIfFailed(CreateFeatureObject<CQualityOfServiceParameters>(parameters, nullptr));
    });
}
