#include "feature_datatest/suspension.h"

#include "com/wait.h"

#include <optional>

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
    SignalChange();
}

void CSuspension::Abort() noexcept
{
    const Orv::CScopedLock lock(m_lock);
    ++m_aborts;
    SignalChange();
}

void CSuspension::SignalChange() noexcept
{
    // Whoever waits from now on waits for the change after this one, on an event of its own.
    if (m_changed)
        m_changed->Set();
    m_changed.reset();
}

CSuspension::EOutcome CSuspension::Wait(const CMark& mark, const std::atomic<bool>* stop, DWORD milliseconds)
{
    const auto outcome = [&]() REQUIRES(m_lock) -> std::optional<EOutcome> {
        if (m_clearances != mark.clearances)
            return EOutcome::kCleared;
        if (m_aborts != mark.aborts || (stop && *stop))
            return EOutcome::kAborted;
        return std::nullopt;
    };

    std::shared_ptr<const Com::CEvent> changed;
    {
        const Orv::CScopedLock lock(m_lock);
        if (const std::optional<EOutcome> happened = outcome())
            return *happened;
        if (!m_changed)
            m_changed = std::make_shared<const Com::CEvent>(Com::CEvent::kManualReset);
        changed = m_changed;
    }
    // Nothing but a change sets the event, and it stays set for every waiter that took it, so one wait of
    // the whole time is enough. On a client's thread in a single-threaded apartment the wait lets in the
    // calls that COM brings there meanwhile, the client's events among them. However it ends, the counts
    // decide.
    Com::WaitDispatching(changed->Get(), milliseconds);
    const Orv::CScopedLock lock(m_lock);
    return outcome().value_or(EOutcome::kTimedOut);
}
