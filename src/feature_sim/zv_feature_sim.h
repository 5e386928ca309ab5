#pragma once

#include "com/dispatch.h"
#include "com/eventsource.h"
#include "com/object.h"
#include "zv_common/productapifeature.h"

#include "idl/zv_callcontrol.h"

/// Reads the phone's SIM. It listens to no server, has no thread and fires no event.
class CSim final
    : public Com::CObject<Com::CDual<ISim>, Com::CEventSource<_ISimEvents>, CProductApiFeature<CSim>>
{
public:
    STDMETHODIMP ReadImsi(BSTR* imsi) override;

private:
    void FinalRelease() noexcept override { ReleaseAllStreams(); }
};
