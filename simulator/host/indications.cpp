/*
 * Keeps the list of subscriptions and carries each message to the managers whose resource matches.
 * Clients change the list through Subscribe and Unsubscribe. Post hands a message to m_thread,
 * Deliver stays on the caller's thread, and both end in Fire. The threads share the list under
 * m_lock.
 */
#include "simulator/host/indications.h"

#include "com/dispatch.h"
#include "com/eventsource.h"
#include "com/object.h"

#include "idl/zv_host.h"

namespace Simulator {

struct CIndications::CSubscription
{
    // Keeps the manager alive while it is subscribed, even if the client has released it.
    Com::CPtr<CManager> manager;
    long resource;
};

// The product's receivers take indications on any thread, and a host calls them on its own: a client's
// apartment does not hold them up.
class CIndications::CManager final
    : public Com::CObject<Com::CUntyped<IIndicationManager>,
                          Com::CEventSource<_IIndicationEvents, Com::ESinks::kDirect>>
{
public:
    explicit CManager(CIndications& owner) : m_owner(owner) {}

    STDMETHODIMP Unsubscribe() override
    {
        const Orv::CScopedLock lock(m_owner.m_lock);
        std::erase_if(m_owner.m_subscriptions,
                      [&](const CSubscription& each) { return each.manager.Get() == this; });
        return S_OK;
    }

    STDMETHODIMP Subscribe(long resource) override
    {
        // Unsubscribe enters m_lock again, so the lock must be re-entrant. A manager has at most
        // one entry: Subscribe(3) and then Subscribe(5) leaves just 5.
        const Orv::CScopedLock lock(m_owner.m_lock);
        // A manager that had no subscription has none to drop.
        Unsubscribe();
        m_owner.m_subscriptions.push_back({Com::CPtr<CManager>(this), resource});
        return S_OK;
    }

private:
    CIndications& m_owner;
};

CIndications::CIndications() = default;
CIndications::~CIndications() = default;

Com::CPtr<IUnknown> CIndications::CreateManager()
{
    return Com::CPtr<IUnknown>(Com::Make<CManager>(*this)->GetUnknown());
}

template <class MakeMessage>
void CIndications::Fire(long resource, const MakeMessage& makeMessage)
{
    // Copied under the lock and fired without it, so that a sink may subscribe or unsubscribe
    // meanwhile. A manager dropped after the copy still gets this message.
    std::vector<Com::CPtr<CManager>> managers;
    {
        const Orv::CScopedLock lock(m_lock);
        for (const CSubscription& each : m_subscriptions) {
            if (each.resource == resource)
                managers.push_back(each.manager);
        }
    }
    for (const Com::CPtr<CManager>& manager : managers)
        manager->Fire(DISPID_INDICATION_ONINDICATIONMSG, makeMessage(), resource);
}

void CIndications::Post(Byte resource, Bytes message)
{
    // m_thread is the last member, so it is destroyed before the list and the lock that its tasks
    // use.
    m_thread.Post([this, resource, bytes = std::move(message)] {
        Fire(resource, [&] { return Com::CVariant(bytes); });
    });
}

void CIndications::Deliver(long resource, const VARIANT& message)
{
    Fire(resource, [&] {
        // A message that cannot be copied arrives empty, as a faulty host's would.
        Com::CVariant copy;
        VariantCopy(&copy, const_cast<VARIANT*>(&message));
        return copy;
    });
}

std::vector<long> CIndications::GetSubscriptions()
{
    const Orv::CScopedLock lock(m_lock);
    std::vector<long> resources;
    resources.reserve(m_subscriptions.size());
    // Two managers on one resource give it twice.
    for (const CSubscription& each : m_subscriptions)
        resources.push_back(each.resource);
    return resources;
}

} // namespace Simulator
