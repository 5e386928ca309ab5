#pragma once

#include "com/platform.h"

#include <utility>

namespace Com {

/// A recursive lock.
class CCriticalSection
{
public:
    CCriticalSection() noexcept { InitializeCriticalSection(&m_section); }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
    ~CCriticalSection() { DeleteCriticalSection(&m_section); }

    CRITICAL_SECTION* Get() noexcept { return &m_section; }

private:
    CRITICAL_SECTION m_section{};
};

} // namespace Com

namespace Orv {

class CScopedLock
{
public:
    explicit CScopedLock(Com::CCriticalSection& section) noexcept : m_section(section.Get())
    {
        EnterCriticalSection(m_section);
    }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;
    ~CScopedLock() { LeaveCriticalSection(m_section); }

private:
    CRITICAL_SECTION* m_section;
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
    bool Wait(CCriticalSection& section, DWORD milliseconds, Predicate isMet)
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
    T m_value{};
};

} // namespace Com
