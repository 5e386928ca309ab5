#pragma once

#include "com/platform.h"
#include "com/threadsafety.h"

#include <utility>

namespace Com {

/// A recursive lock. Clang's analysis knows it as the capability that GUARDED_BY and REQUIRES name; it does
/// not know that the lock is recursive, so a function that takes it again is left unannotated.
class CAPABILITY("critical section") CCriticalSection
{
public:
    CCriticalSection() noexcept { InitializeCriticalSection(&m_section); }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
    ~CCriticalSection() { DeleteCriticalSection(&m_section); }

    void Enter() noexcept ACQUIRE() { EnterCriticalSection(&m_section); }
    void Leave() noexcept RELEASE() { LeaveCriticalSection(&m_section); }
    /// Tells the analysis what it cannot see: that the lock is held. For the predicate of CCondition::Wait,
    /// which is called only under the lock.
    void AssumeHeld() const noexcept ASSERT_CAPABILITY(this) {}

    CRITICAL_SECTION* Get() noexcept { return &m_section; }

private:
    CRITICAL_SECTION m_section{};
};

} // namespace Com

namespace Orv {

class SCOPED_CAPABILITY CScopedLock
{
public:
    explicit CScopedLock(Com::CCriticalSection& section) noexcept ACQUIRE(section) : m_section(section)
    {
        section.Enter();
    }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;
    ~CScopedLock() RELEASE() { m_section.Leave(); }

private:
    Com::CCriticalSection& m_section;
};

} // namespace Orv

namespace Com {

/// A condition to wait for under a CCriticalSection that the waiter holds exactly once.
class CCondition
{
public:
    void NotifyAll() noexcept { WakeAllConditionVariable(&m_variable); }

    /// False when the time runs out first.
    template <class Predicate>
    bool Wait(CCriticalSection& section, DWORD milliseconds, Predicate isMet) REQUIRES(section)
    {
        const DWORD start = GetTickCount();
        while (!isMet()) {
            const DWORD spent = milliseconds == INFINITE ? 0 : GetTickCount() - start;
            if (spent >= milliseconds)
                return false;
            // Whether it timed out is not needed: the loop measures the time itself, and looks again.
            SleepConditionVariableCS(&m_variable, section.Get(), milliseconds - spent);
        }
        return true;
    }

private:
    CONDITION_VARIABLE m_variable = CONDITION_VARIABLE_INIT;
};

/// A value that several threads read and replace whole. The old value dies outside the lock.
template <class T>
class CLocked
{
public:
    T Get() const
    {
        const Orv::CScopedLock lock(m_lock);
        return m_value;
    }

    T Exchange(T value)
    {
        const Orv::CScopedLock lock(m_lock);
        return std::exchange(m_value, std::move(value));
    }

    /// The earlier value is let go.
    void Set(T value) { Exchange(std::move(value)); }

private:
    mutable CCriticalSection m_lock;
    T m_value GUARDED_BY(m_lock){};
};

} // namespace Com
