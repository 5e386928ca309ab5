#pragma once

#include "com/eventsink.h"
#include "com/lock.h"
#include "zv_common/isetsubsystemaccessimpl.h"

#include <functional>

using CIndicationEvents = Com::CEventSink<_IIndicationEvents>;

/// One subscription of an object to the indications of one server. They reach the object's OnIndicationMsg on
/// a thread of the host.
class CIndicationClientImpl
{
public:
    template <class T>
    explicit CIndicationClientImpl(T& owner)
        : m_access(owner), m_handler([&owner](const VARIANT& message, long resource) {
              owner.OnIndicationMsg(message, resource);
          })
    {}

    /// This client's own manager, asked of the host on first use. Throws.
    IIndicationManager* GetIndicationManager();

    /// Replaces the server subscribed to. Throws when there is no manager; the manager's answer is not
    /// examined.
    void Subscribe(long resource) { GetIndicationManager()->Subscribe(resource); }

    /// For the final release. When it returns, OnIndicationMsg neither runs for this client nor will again.
    void Unsubscribe() noexcept;

private:
    HRESULT OnEvent(DISPID id, const DISPPARAMS& arguments);

    const ISetSubsystemAccessImpl& m_access;
    const std::function<void(const VARIANT&, long)> m_handler;
    Com::CCriticalSection m_managerLock;
    Com::CPtr<IIndicationManager> m_manager GUARDED_BY(m_managerLock);
    CIndicationEvents m_events;
};
