#include "feature_datatest/suspension.h"

CSuspension::CMark CSuspension::Mark() noexcept
{
    const Orv::CScopedLock lock(m_lock);
    return {m_clearances, m_aborts};
}

bool CSuspension::HasClearedSince(const CMark& mark) noexcept
{
    const Orv::CScopedLock lock(m_lock);
    return m_clearances != mark.clearances;
}

void CSuspension::Clear() noexcept
{
    const Orv::CScopedLock lock(m_lock);
    m_suspended = false;
    ++m_clearances;
    m_changed.NotifyAll();
}

void CSuspension::Abort() noexcept
{
    const Orv::CScopedLock lock(m_lock);
    ++m_aborts;
    m_changed.NotifyAll();
}

CSuspension::EOutcome CSuspension::Wait(const CMark& mark, const std::atomic<bool>* stop, DWORD milliseconds)
{
    const Orv::CScopedLock lock(m_lock);
    const bool happened = m_changed.Wait(m_lock, milliseconds, [&] {
        m_lock.AssumeHeld();
        return m_clearances != mark.clearances || m_aborts != mark.aborts || (stop && *stop);
    });
    if (!happened)
        return EOutcome::kTimedOut;
    return m_clearances != mark.clearances ? EOutcome::kCleared : EOutcome::kAborted;
}
