#pragma once

#include "com/handle.h"
#include "com/lock.h"
#include "zv_common/diagnostics/exceptions.h"
#include "zv_common/thread.h"

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

/// An object's worker thread. Any thread posts records; the worker, which is in the multithreaded apartment,
/// hands them to the handler one at a time, in order and outside every lock. A record whose handler throws is
/// logged and dropped, and the next one is served.
template <class Record>
class CEventWorker
{
public:
    using Handler = std::function<void(const Record&)>;

    /// Starts the thread, or throws. `function` is the name under which its run is traced.
    CEventWorker(const char* function, IDLogInterface* log, Handler handler,
                 const char* threadName = ORVTracing::CThread::kDefaultName)
        : m_function(function), m_log(log), m_handler(std::move(handler)), m_thread(threadName)
    {
        m_thread.Start(&CEventWorker::FireEvents, this, THREAD_PRIORITY_NORMAL);
    }
    CEventWorker(const CEventWorker&) = delete;
    CEventWorker& operator=(const CEventWorker&) = delete;
    ~CEventWorker() { Stop(); }

    void Post(Record record)
    {
        {
            const Orv::CScopedLock lock(m_queueLock);
            m_queue.push_back(std::move(record));
        }
        m_wakeEvent.Set();
    }

    /// For the owner's final release. Records still queued are never handled.
    void Stop() noexcept
    {
        m_stopping = true;
        m_stopEvent.Set();
        m_thread.Stop(ORVTracing::CThread::kStopTimeOut);
    }

private:
    std::optional<Record> Pop()
    {
        const Orv::CScopedLock lock(m_queueLock);
        if (m_queue.empty())
            return std::nullopt;
        std::optional<Record> record = std::move(m_queue.front());
        m_queue.pop_front();
        return record;
    }

    DWORD FireEvents()
    {
        const Com::CApartment apartment;
        const Orv::CFunctionTrace trace(m_function, m_log);
        const std::array events{m_wakeEvent.Get(), m_stopEvent.Get()};
        while (!m_stopping) {
            if (const std::optional<Record> record = Pop()) {
                Orv::Attempt(m_log, [&] { m_handler(*record); });
            } else if (WaitForMultipleObjects(events.size(), events.data(), FALSE, INFINITE) == WAIT_FAILED) {
                constexpr DWORD kPollMs = 10;
                Sleep(kPollMs);
            }
        }
        return 0;
    }

    const char* const m_function;
    IDLogInterface* const m_log;
    const Handler m_handler;
    Com::CCriticalSection m_queueLock;
    std::deque<Record> m_queue GUARDED_BY(m_queueLock);
    const Com::CEvent m_wakeEvent;
    const Com::CEvent m_stopEvent;
    std::atomic<bool> m_stopping = false;
    ORVTracing::CThread m_thread;
};
