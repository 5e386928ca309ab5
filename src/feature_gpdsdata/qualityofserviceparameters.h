#pragma once

#include "com/object.h"
#include "feature_shared/qos99values.h"
#include "texts/qos_codes.h"

#include "idl/zv_callcontrol.h"

/// The quality of service of a PDP context: the release-99 values and two of release 5.
class CQualityOfServiceParameters final : public Com::CObject<CQos99Values<IQualityOfServiceParameters>>
{
public:
    ZV_NUMBER_PROPERTY(SourceDescriptor, m_sourceDescriptor)
    ZV_NUMBER_PROPERTY(SignallingIndication, m_signallingIndication)

private:
    static HRESULT CheckSourceDescriptor(long value) noexcept;
    static HRESULT CheckSignallingIndication(long value) noexcept;

    const char* ClassName() const noexcept override { return "CQualityOfServiceParameters"; }
    HRESULT NullPointerCode() const noexcept override { return ZV_E_QOS_NULL_POINTER; }
    HRESULT OwnCode(HRESULT checkResult) const noexcept override;

    CNumberProperty m_sourceDescriptor{kNotSet, CheckSourceDescriptor, "Source decriptor: "};
    CNumberProperty m_signallingIndication{kNotSet, CheckSignallingIndication, "Signalling indication: "};
};
