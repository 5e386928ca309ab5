#pragma once

#include "com/object.h"
#include "feature_shared/qos99values.h"
#include "texts/qos_codes.h"

#include "idl/zv_callcontrol.h"

/// The quality of service that a client asks of a GPRS link.
class CQos99ReqInfo final : public Com::CObject<CQos99Values<IQos99ReqInfo>>
{
    const char* ClassName() const noexcept override { return "CQos99ReqInfo"; }
    HRESULT NullPointerCode() const noexcept override { return ZV_E_QOS99_NULL_POINTER; }
};
