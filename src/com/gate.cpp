#include "com/gate.h"

namespace Com {

CGate::CPass::CPass(CGate& gate) noexcept
{
    const Orv::CScopedLock lock(gate.m_lock);
    if (!gate.m_closed) {
        m_gate = &gate;
        m_next = std::exchange(gate.m_passes, this);
    }
}

CGate::CPass::~CPass()
{
    if (!m_gate)
        return;

    const Orv::CScopedLock lock(m_gate->m_lock);
    CPass** link = &m_gate->m_passes;
    while (*link != this)
        link = &(*link)->m_next;
    *link = m_next;
    if (m_gate->m_closed)
        m_gate->m_left.NotifyAll();
}

bool CGate::Close(DWORD milliseconds) noexcept
{
    const Orv::CScopedLock lock(m_lock);
    m_closed = true;
    for (const CPass* pass = m_passes; pass; pass = pass->m_next) {
        if (pass->m_thread == GetCurrentThreadId())
            return false;
    }
    return m_left.Wait(m_lock, milliseconds, [&] {
        m_lock.AssumeHeld();
        return m_passes == nullptr;
    });
}

} // namespace Com
