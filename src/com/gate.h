#pragma once

#include "com/handle.h"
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
        /// Marks the calling thread as inside a call that another pass let through, for a closer on this
        /// thread must not wait for the call that it is itself inside. Taken even when the gate is closed.
        struct CNested
        {};
        CPass(CGate& gate, CNested) noexcept;
        CPass(const CPass&) = delete;
        CPass& operator=(const CPass&) = delete;
        ~CPass();

        explicit operator bool() const noexcept { return m_gate != nullptr; }

    private:
        friend class CGate;

        void Enter(CGate& gate) noexcept REQUIRES(gate.m_lock);

        CGate* m_gate = nullptr;
        CPass* m_next = nullptr;
        const DWORD m_thread = GetCurrentThreadId();
    };

    /// Throws when Windows has no event for it.
    CGate() = default;

    /// True when no call is under way any more. False when the time runs out, and at once when the calling
    /// thread is itself inside one. Dispatches while it waits, as a client's thread must.
    bool Close(DWORD milliseconds) noexcept;

private:
    CCriticalSection m_lock;
    CPass* m_passes GUARDED_BY(m_lock) = nullptr;
    bool m_closed GUARDED_BY(m_lock) = false;
    const CEvent m_left{CEvent::kManualReset}; ///< Once closed, when no call is under way.
};

} // namespace Com
