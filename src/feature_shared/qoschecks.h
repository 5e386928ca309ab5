#pragma once

// The release-99 QoS values that a phone takes (3GPP TS 23.107). Each check gives S_OK or its ZV_E_QOS99
// code.

#include "com/platform.h"

HRESULT CheckTrafficClass(long value) noexcept;
HRESULT CheckDeliveryOrder(long value) noexcept;
HRESULT CheckDeliveryOfErroneousSdus(long value) noexcept;
HRESULT CheckTrafficHandlingPriority(long value) noexcept;

// A ratio has its mantissa in the high half of the byte, and its negative power of ten in the low half.
HRESULT CheckResidualBer(long value) noexcept;
HRESULT CheckSduErrorRatio(long value) noexcept;

/// Accepts 0 and 0xFFFF whatever the bounds.
HRESULT CheckQosValueRange(long minimum, long maximum, long value) noexcept;
