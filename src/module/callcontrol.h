#pragma once

#include "com/dispatch.h"
#include "com/lock.h"
#include "com/object.h"
#include "zv_common/isetsubsystemaccessimpl.h"

#include "idl/zv_callcontrol.h"

/// The root object. It makes each feature on first use, once, whichever threads ask. It has no log.
class CCallControl final
    : public Com::CObject<Com::CDual<ICallControl>, Com::CDual<ICallControl2>, ISetSubsystemAccessImpl>
{
public:
    STDMETHODIMP get_Sms(ISms** value) override;
    STDMETHODIMP get_CallTest(ICallTest2** value) override;
    STDMETHODIMP get_DataTest(IDataTest** value) override;
    STDMETHODIMP get_Sim(ISim** value) override;

private:
    template <class T, class I>
    /// `cache` is named, not passed, since it may be touched only under the lock.
    HRESULT GetChild(I** value, Com::CPtr<I> CCallControl::* cache) noexcept;

    Com::CCriticalSection m_childrenLock;
    // Released from the last to the first.
    Com::CPtr<ISms> m_sms GUARDED_BY(m_childrenLock);
    Com::CPtr<ICallTest2> m_callTest GUARDED_BY(m_childrenLock);
    Com::CPtr<IDataTest> m_dataTest GUARDED_BY(m_childrenLock);
    Com::CPtr<ISim> m_sim GUARDED_BY(m_childrenLock);
};
