#pragma once

#include "com/dispatch.h"
#include "com/object.h"
#include "zv_common/productapifeature.h"

#include "idl/zv_callcontrol.h"

#include <vector>

/// One of the phone's call timers. Its values are set once, before a client sees it.
class CCallTime final : public Com::CObject<Com::CDual<ICallTime>, CProductApiFeatureLite<CCallTime>>
{
public:
    STDMETHODIMP get_TimerId(long* value) override;
    STDMETHODIMP get_Time(long* value) override;

    HRESULT SetValues(long timerId, long time) noexcept;

private:
    long m_timerId = -1;
    long m_time = 0;
};

/// The call timers of one request, in the order that the phone gave them. Filled before a client sees it, and
/// never changed after.
class CCallTimes final : public Com::CObject<Com::CDual<ICallTimes>, CProductApiFeatureLite<CCallTimes>>
{
public:
    STDMETHODIMP get_Count(long* value) override;
    STDMETHODIMP get_Item(long index, ICallTime** item) override;
    STDMETHODIMP get__NewEnum(IUnknown** enumerator) override; // NOLINT(bugprone-reserved-identifier)

    HRESULT Add(ICallTime* item);
    void Clear() noexcept { m_items.clear(); }

private:
    std::vector<Com::CPtr<ICallTime>> m_items;
};
