#pragma once

#include "com/lock.h"

namespace Com {

/// Lets calls through until it is closed, and lets the closer wait for those that are under way.
class CGate
{
public:
    /// One call. It may go ahead only if the pass is true.
    class CPass
    {
    public:
        explicit CPass(CGate& gate) noexcept;
        CPass(const CPass&) = delete;
        CPass& operator=(const CPass&) = delete;
        ~CPass();

        explicit operator bool() const noexcept { return m_gate != nullptr; }

    private:
        friend class CGate;

        CGate* m_gate = nullptr;
        CPass* m_next = nullptr;
        DWORD m_thread = GetCurrentThreadId();
    };

    /// True when no call is under way any more. False when the time runs out, and at once when the calling
    /// thread is itself inside one.
    bool Close(DWORD milliseconds) noexcept;

private:
    CCriticalSection m_lock;
    CCondition m_left;
    CPass* m_passes GUARDED_BY(m_lock) = nullptr;
    bool m_closed GUARDED_BY(m_lock) = false;
};

} // namespace Com
