/*
 * Calls under way form a list linked through the passes themselves, so entering allocates nothing.
 * Closing sets a flag that turns ordinary passes away, and the last listed pass to end then
 * signals the waiting closer.
 */
#include "com/gate.h"

#include "com/wait.h"

namespace Com {

CGate::CPass::CPass(CGate& gate) noexcept
{
    const Orv::CScopedLock lock(gate.m_lock);
    if (!gate.m_closed)
        Enter(gate);
}

CGate::CPass::CPass(CGate& gate, CNested) noexcept
{
    const Orv::CScopedLock lock(gate.m_lock);
    Enter(gate);
}

void CGate::CPass::Enter(CGate& gate) noexcept
{
    m_gate = &gate;
    m_next = std::exchange(gate.m_passes, this);
}

CGate::CPass::~CPass()
{
    if (!m_gate)
        return;

    const Orv::CScopedLock lock(m_gate->m_lock);
    // Passes of different threads end in any order, so the link to this one is searched for.
    CPass** link = &m_gate->m_passes;
    while (*link != this)
        link = &(*link)->m_next;
    *link = m_next;
    if (m_gate->m_closed && !m_gate->m_passes)
        m_gate->m_left.Set();
}

bool CGate::Close(DWORD milliseconds) noexcept
{
    {
        const Orv::CScopedLock lock(m_lock);
        m_closed = true;
        for (const CPass* pass = m_passes; pass; pass = pass->m_next) {
            if (pass->m_thread == GetCurrentThreadId())
                return false;
        }
        // With the list empty, no pass may be left to signal the event, and a wait could run its
        // full time.
        if (!m_passes)
            return true;
    }
    // A call that is under way into this very thread's apartment is let in, and then ends.
    return WaitDispatching(m_left.Get(), milliseconds) == WAIT_OBJECT_0;
}

} // namespace Com
