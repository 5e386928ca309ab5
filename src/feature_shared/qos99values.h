#pragma once

#include "com/dispatch.h"
#include "feature_shared/qoschecks.h"
#include "feature_shared/valueobject.h"

/// The twelve release-99 QoS properties, with which the dual interface I begins.
template <class I>
class CQos99Values : public Com::CDual<I>, public CValueObject
{
public:
    ZV_NUMBER_PROPERTY(TrafficClass, m_trafficClass)
    ZV_NUMBER_PROPERTY(DeliveryOrder, m_deliveryOrder)
    ZV_NUMBER_PROPERTY(DeliveryOfErroneousSdus, m_deliveryOfErroneousSdus)
    ZV_NUMBER_PROPERTY(ResidualBer, m_residualBer)
    ZV_NUMBER_PROPERTY(SduErrorRatio, m_sduErrorRatio)
    ZV_NUMBER_PROPERTY(TrafficHandlingPriority, m_trafficHandlingPriority)
    ZV_NUMBER_PROPERTY(TransferDelay, m_transferDelay)
    ZV_NUMBER_PROPERTY(MaximumSduSize, m_maximumSduSize)
    ZV_NUMBER_PROPERTY(MaximumBitRateForUplink, m_maximumBitRateForUplink)
    ZV_NUMBER_PROPERTY(MaximumBitRateForDownlink, m_maximumBitRateForDownlink)
    ZV_NUMBER_PROPERTY(GuaranteedBitRateForUplink, m_guaranteedBitRateForUplink)
    ZV_NUMBER_PROPERTY(GuaranteedBitRateForDownlink, m_guaranteedBitRateForDownlink)

protected:
    ~CQos99Values() = default;

private:
    static constexpr long kMaxDelayMs = 4000;
    static constexpr long kMaxSduBytes = 1520;
    static constexpr long kMaxKilobitsPerSecond = 8640;

    static HRESULT CheckDelay(long value) noexcept { return CheckQosValueRange(1, kMaxDelayMs, value); }
    static HRESULT CheckSduSize(long value) noexcept { return CheckQosValueRange(1, kMaxSduBytes, value); }
    static HRESULT CheckBitRate(long value) noexcept
    {
        return CheckQosValueRange(1, kMaxKilobitsPerSecond, value);
    }

    CNumberProperty m_trafficClass{0, CheckTrafficClass, "Traffic class: "};
    CNumberProperty m_deliveryOrder{0, CheckDeliveryOrder, "Delivery order: "};
    CNumberProperty m_deliveryOfErroneousSdus{0, CheckDeliveryOfErroneousSdus,
                                              "Delivery of erroneous SDU's: "};
    CNumberProperty m_residualBer{0, CheckResidualBer, "Residual BER: "};
    CNumberProperty m_sduErrorRatio{0, CheckSduErrorRatio, "SDU error ratio: "};
    CNumberProperty m_trafficHandlingPriority{0, CheckTrafficHandlingPriority, "Traffic handling priority: "};
    CNumberProperty m_transferDelay{0, CheckDelay, "Transfer delay: "};
    CNumberProperty m_maximumSduSize{0, CheckSduSize, "Maximum SDU size: "};
    CNumberProperty m_maximumBitRateForUplink{0, CheckBitRate, "Maximum bit rate for uplink: "};
    CNumberProperty m_maximumBitRateForDownlink{0, CheckBitRate, "Maximum bit rate for downlink: "};
    CNumberProperty m_guaranteedBitRateForUplink{0, CheckBitRate, "Guaranteed bit rate for uplink: "};
    CNumberProperty m_guaranteedBitRateForDownlink{0, CheckBitRate, "Guaranteed bit rate for downlink: "};
};
