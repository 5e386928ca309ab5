#pragma once

#include "com/lock.h"
#include "com/variant.h"
#include "simulator/phone/message.h"
#include "simulator/phone/taskthread.h"

#include <vector>

namespace Simulator {

/// Hands the phone's indications to the managers that have subscribed to their server, on a thread of its
/// own.
class CIndications
{
public:
    CIndications();
    CIndications(const CIndications&) = delete;
    CIndications& operator=(const CIndications&) = delete;
    ~CIndications();

    /// An IIndicationManager. It must not be used once this object is gone.
    Com::CPtr<IUnknown> CreateManager();

    void Post(Byte resource, Bytes message);
    /// Delivers anything at all as a message, and on the calling thread.
    void Deliver(long resource, const VARIANT& message);
    /// Waits until what has been posted has been delivered.
    void Flush() { m_thread.Flush(); }

    /// The servers subscribed to now, the oldest subscription first.
    std::vector<long> GetSubscriptions();

private:
    class CManager;
    struct CSubscription;

    template <class MakeMessage>
    void Fire(long resource, const MakeMessage& makeMessage);

    Com::CCriticalSection m_lock;
    std::vector<CSubscription> m_subscriptions GUARDED_BY(m_lock);
    CTaskThread m_thread;
};

} // namespace Simulator
