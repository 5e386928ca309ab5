#include "feature_shared/qoschecks.h"

#include "feature_shared/valuechecks.h"
#include "texts/qos_codes.h"

HRESULT CheckTrafficClass(long value) noexcept
{
    return CheckOneOf(value, {0, 1, 2, 3, 4, 0xFF}, ZV_E_QOS99_TRAFFIC_CLASS);
}

HRESULT CheckDeliveryOrder(long value) noexcept
{
    return CheckOneOf(value, {0, 1, 2, 0xFF}, ZV_E_QOS99_DELIVERY_ORDER);
}

HRESULT CheckDeliveryOfErroneousSdus(long value) noexcept
{
    return CheckOneOf(value, {0, 1, 2, 3, 0xFF}, ZV_E_QOS99_ERRONEOUS_SDUS);
}

HRESULT CheckTrafficHandlingPriority(long value) noexcept
{
    return CheckOneOf(value, {0, 1, 2, 3, 0xFF}, ZV_E_QOS99_HANDLING_PRIORITY);
}

HRESULT CheckResidualBer(long value) noexcept
{
    return CheckOneOf(value, {0, 0x12, 0x13, 0x14, 0x15, 0x16, 0x43, 0x52, 0x53, 0x68, 0xFF},
                      ZV_E_QOS99_RESIDUAL_BER);
}

HRESULT CheckSduErrorRatio(long value) noexcept
{
    return CheckOneOf(value, {0, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x73, 0xFF}, ZV_E_QOS99_SDU_ERROR_RATIO);
}

HRESULT CheckQosValueRange(long minimum, long maximum, long value) noexcept
{
    return value == 0 || value == 0xFFFF ? S_OK : CheckBetween(value, minimum, maximum, ZV_E_QOS99_RANGE);
}
