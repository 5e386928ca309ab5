#include "module/callcontrol.h"

#include "com/errorinfo.h"
#include "feature_calltest2/calltest2.h"
#include "feature_datatest/datatest.h"
#include "feature_sim/zv_feature_sim.h"
#include "feature_sms/sms.h"
#include "zv_common/featureobject.h"

template <class T, class I>
HRESULT CCallControl::GetChild(I** value, Com::CPtr<I> CCallControl::* cache) noexcept
{
    Com::ClearError();
    return Orv::Attempt(nullptr, [&] {
        ISubsystemAccess* const access = GetSubsystemAccess();
        const Orv::CScopedLock lock(m_childrenLock);
        return GetFeatureObject<T>(value, this->*cache, access);
    });
}

STDMETHODIMP CCallControl::get_Sms(ISms** value)
{
    return GetChild<CSms>(value, &CCallControl::m_sms);
}

STDMETHODIMP CCallControl::get_CallTest(ICallTest2** value)
{
    return GetChild<CCallTest2>(value, &CCallControl::m_callTest);
}

STDMETHODIMP CCallControl::get_DataTest(IDataTest** value)
{
    return GetChild<CDataTest>(value, &CCallControl::m_dataTest);
}

STDMETHODIMP CCallControl::get_Sim(ISim** value)
{
    return GetChild<CSim>(value, &CCallControl::m_sim);
}
