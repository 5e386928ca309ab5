#include "feature_datatest/suspension.h"

#include "com/wait.h"

#include <algorithm>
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
    m_changed.NotifyAll();
    m_changedForDispatch.Set();
}

void CSuspension::Abort() noexcept
{
    const Orv::CScopedLock lock(m_lock);
    ++m_aborts;
    m_changed.NotifyAll();
    m_changedForDispatch.Set();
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
    if (!Com::IsInSingleThreadedApartment()) {
        const Orv::CScopedLock lock(m_lock);
        const bool happened = m_changed.Wait(m_lock, milliseconds, [&] {
            m_lock.AssumeHeld();
            return outcome().has_value();
        });
        return happened ? *outcome() : EOutcome::kTimedOut;
    }

    // A change wakes one dispatching waiter, and a stop none, so each looks again at least this often.
    constexpr DWORD kLookMs = 50;
    const DWORD start = GetTickCount();
    for (;;) {
        {
            const Orv::CScopedLock lock(m_lock);
            if (const std::optional<EOutcome> happened = outcome())
                return *happened;
        }
        const DWORD spent = GetTickCount() - start;
        if (spent >= milliseconds)
            return EOutcome::kTimedOut;
        // However the wait ends, the counts decide.
        Com::WaitDispatching(m_changedForDispatch.Get(), std::min(milliseconds - spent, kLookMs));
    }
}
