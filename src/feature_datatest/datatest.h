#pragma once

#include "com/dispatch.h"
#include "com/eventsource.h"
#include "com/lock.h"
#include "com/object.h"
#include "zv_common/productapifeature.h"

#include "idl/zv_callcontrol.h"

#include <cstdint>

/// Makes the objects of the data tests, and hands each of them the host it was given. It never talks to the
/// phone, and fires no event. Any thread may call: a lock numbers the links and fills the caches.
class CDataTest final : public Com::CObject<Com::CDual<IDataTest>, Com::CEventSource<_IDataTestEvents>,
                                            CProductApiFeature<CDataTest>>
{
public:
    STDMETHODIMP CreateNewGprsDataTest(IGprsData** gprsData) override;
    STDMETHODIMP GetGpdsData(IGpdsData** gpdsData) override;
    STDMETHODIMP GetCircuitSwitchedData(ICircuitSwitchedData** circuitSwitchedData) override;

private:
    void FinalRelease() noexcept override { ReleaseAllStreams(); }

    Com::CCriticalSection m_lock; ///< Guards the members below.
    /// Of the next GPRS link. The socket server tells the links apart by it.
    std::uint8_t m_reservationId GUARDED_BY(m_lock) = 0;
    // Released from the last to the first.
    Com::CPtr<IGpdsData> m_gpdsData GUARDED_BY(m_lock);
    Com::CPtr<ICircuitSwitchedData> m_circuitSwitchedData GUARDED_BY(m_lock);
};
