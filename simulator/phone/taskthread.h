#pragma once

#include "com/lock.h"

#include <functional>
#include <map>
#include <thread>

namespace Simulator {

/// Runs tasks one at a time, in the order in which they fall due. A task that throws is dropped, and so are
/// those left at the end.
class CTaskThread
{
public:
    using Task = std::function<void()>;

    CTaskThread() = default;
    CTaskThread(const CTaskThread&) = delete;
    CTaskThread& operator=(const CTaskThread&) = delete;
    ~CTaskThread();

    void Post(Task task, DWORD delayMs = 0);
    /// Waits for the tasks that are due now. Not for the thread itself.
    void Flush();

private:
    Task Next();
    void Run() noexcept;

    Com::CCriticalSection m_lock; ///< Guards the two members after the condition.
    Com::CCondition m_changed;
    std::multimap<ULONGLONG, Task> m_tasks GUARDED_BY(m_lock);
    bool m_stopping GUARDED_BY(m_lock) = false;
    std::thread m_thread{&CTaskThread::Run, this};
};

} // namespace Simulator
