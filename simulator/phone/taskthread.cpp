#include "simulator/phone/taskthread.h"

#include "com/handle.h"

namespace Simulator {

CTaskThread::~CTaskThread()
{
    {
        const Orv::CScopedLock lock(m_lock);
        m_stopping = true;
    }
    m_changed.NotifyAll();
    m_thread.join();
}

void CTaskThread::Post(Task task, DWORD delayMs)
{
    {
        const Orv::CScopedLock lock(m_lock);
        m_tasks.emplace(GetTickCount64() + delayMs, std::move(task));
    }
    m_changed.NotifyAll();
}

void CTaskThread::Flush()
{
    const auto done = std::make_shared<Com::CEvent>();
    Post([done] { done->Set(); });
    // Without a limit the wait ends only when the task has run.
    done->Wait(INFINITE);
}

/// Empty when it is time to stop.
CTaskThread::Task CTaskThread::Next()
{
    const Orv::CScopedLock lock(m_lock);
    while (!m_stopping) {
        const ULONGLONG now = GetTickCount64();
        if (!m_tasks.empty() && m_tasks.begin()->first <= now)
            return std::move(m_tasks.extract(m_tasks.begin()).mapped());

        const std::size_t count = m_tasks.size();
        const DWORD wait = m_tasks.empty() ? INFINITE : static_cast<DWORD>(m_tasks.begin()->first - now);
        // Whether it timed out is not needed: the loop looks at the time and the tasks again.
        m_changed.Wait(m_lock, wait, [&] {
            m_lock.AssumeHeld();
            return m_stopping || m_tasks.size() != count;
        });
    }
    return {};
}

void CTaskThread::Run() noexcept
{
    const Com::CApartment apartment;
    while (const Task task = Next()) {
        try {
            task();
        } catch (...) {
            // Like a real phone's, the answer to a request that makes no sense is silence.
        }
    }
}

} // namespace Simulator
