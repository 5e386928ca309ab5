#include "feature_datatest/datatest.h"

#include "feature_datatest/circuitswitcheddata.h"
#include "feature_datatest/gprsdata.h"
#include "feature_gpdsdata/gpdsdata.h"
#include "texts/datatest_codes.h"
#include "zv_common/featureobject.h"

STDMETHODIMP CDataTest::CreateNewGprsDataTest(IGprsData** gprsData)
{
    return Guarded("CDataTest::CreateNewGprsDataTest", [&] {
        Orv::ThrowUnhandledIfFalse(gprsData != nullptr, ZV_E_DATATEST_NULL_POINTER);
        ISubsystemAccess* const access = GetSubsystemAccess();

        const Orv::CScopedLock lock(m_lock);
        const Com::CPtr<CGprsData> link = CreateFeatureObject<CGprsData>(access);
        link->SetReservationId(m_reservationId);
        // After 255 comes 0.
        ++m_reservationId;
        *gprsData = link.As<IGprsData>().Detach();
    });
}

STDMETHODIMP CDataTest::GetGpdsData(IGpdsData** gpdsData)
{
    return Guarded([&] {
        Orv::ThrowUnhandledIfFalse(gpdsData != nullptr, ZV_E_DATATEST_NULL_POINTER);
        ISubsystemAccess* const access = GetSubsystemAccess();
        const Orv::CScopedLock lock(m_lock);
        Orv::ThrowIfFailed(GetOrCreateFeatureObject<CGpdsData>(gpdsData, m_gpdsData, access));
    });
}

STDMETHODIMP CDataTest::GetCircuitSwitchedData(ICircuitSwitchedData** circuitSwitchedData)
{
    return Guarded([&] {
        Orv::ThrowUnhandledIfFalse(circuitSwitchedData != nullptr, ZV_E_DATATEST_NULL_POINTER);
        ISubsystemAccess* const access = GetSubsystemAccess();
        const Orv::CScopedLock lock(m_lock);
        Orv::ThrowIfFailed(GetOrCreateFeatureObject<CCircuitSwitchedData>(circuitSwitchedData,
                                                                          m_circuitSwitchedData, access));
    });
}
