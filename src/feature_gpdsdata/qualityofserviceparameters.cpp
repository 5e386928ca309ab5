#include "feature_gpdsdata/qualityofserviceparameters.h"

#include "feature_shared/valuechecks.h"

HRESULT CQualityOfServiceParameters::CheckSourceDescriptor(long value) noexcept
{
    return CheckOneOf(value, {0, 1, 0xFF}, ZV_E_QOS_SOURCE_DESCRIPTOR);
}

HRESULT CQualityOfServiceParameters::CheckSignallingIndication(long value) noexcept
{
    return CheckOneOf(value, {0, 1, 0xFF}, ZV_E_QOS_SIGNALLING_INDICATION);
}

HRESULT CQualityOfServiceParameters::OwnCode(HRESULT checkResult) const noexcept
{
    switch (checkResult) {
    case ZV_E_QOS99_TRAFFIC_CLASS:
        return ZV_E_QOS_TRAFFIC_CLASS;
    case ZV_E_QOS99_DELIVERY_ORDER:
        return ZV_E_QOS_DELIVERY_ORDER;
    case ZV_E_QOS99_ERRONEOUS_SDUS:
        return ZV_E_QOS_ERRONEOUS_SDUS;
    case ZV_E_QOS99_RESIDUAL_BER:
        return ZV_E_QOS_RESIDUAL_BER;
    case ZV_E_QOS99_SDU_ERROR_RATIO:
        return ZV_E_QOS_SDU_ERROR_RATIO;
    case ZV_E_QOS99_HANDLING_PRIORITY:
        return ZV_E_QOS_HANDLING_PRIORITY;
    case ZV_E_QOS99_RANGE:
        return ZV_E_QOS_RANGE;
    default:
        return checkResult;
    }
}
