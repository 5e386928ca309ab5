#pragma once

#include "com/lock.h"
#include "feature_shared/valueobject.h"
#include "texts/contextparameters_codes.h"

#include "idl/zv_callcontrol.h"

HRESULT CheckContextType(long value) noexcept;
HRESULT CheckProtocolReleaseType(long value) noexcept;

/// What the parameters of an activation and of a modification have in common. A QoS object is shared with the
/// client, not copied. `nullCode` is reported for a null argument.
class CContextParameters : public CValueObject
{
protected:
    using CQosProperty = Com::CLocked<Com::CPtr<IQualityOfServiceParameters>>;

    ~CContextParameters() = default;

    HRESULT GetQos(const char* method, const CQosProperty& property, IQualityOfServiceParameters** value,
                   HRESULT nullCode) noexcept;
    HRESULT PutQos(const char* method, CQosProperty& property, IQualityOfServiceParameters* value,
                   HRESULT nullCode) noexcept;
    HRESULT CreateQos(const char* method, IQualityOfServiceParameters** parameters,
                      HRESULT nullCode) noexcept;

private:
    HRESULT NullPointerCode() const noexcept final { return ZV_E_CONTEXT_NULL_POINTER; }
};
