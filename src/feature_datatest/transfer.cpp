#include "feature_datatest/transfer.h"

#include "com/scopeguard.h"
#include "com/wait.h"

#include <algorithm>
#include <iterator>

bool CTransfer::IsCompletingHere() const noexcept
{
    return m_completing && m_thread && m_thread->IsCalling();
}

bool CTransfer::IsIdle() noexcept
{
    {
        const Orv::CScopedLock hold(m_lock);
        if (IsCompletingHere())
            return true;
        if (!m_completing)
            return !m_running;
    }
    // As long as the thread of a run that is over might take to return. Its completion may be on its way
    // into this very thread's apartment, which lets it in meanwhile. However the wait ends, the run decides.
    Com::WaitDispatching(m_finished.Get(), ORVTracing::CThread::kStopTimeOut);
    const Orv::CScopedLock hold(m_lock);
    return !m_running;
}

bool CTransfer::Begin(CTransferSettings settings, const std::function<void(ORVTracing::CThread&)>& launch)
{
    DropEndedThreads();
    Thread last;
    {
        const Orv::CScopedLock hold(m_lock);
        // A client inside a run's completion may start the next run at once: the last one is over for it, and
        // its thread leaves the transfer to the new one. Anyone else waits until the client has had the end.
        const bool handsOn = IsCompletingHere();
        // Two callers at once: one of them starts, the other finds a transfer running.
        if (m_running && !handsOn)
            return false;
        // First, since it alone may fail.
        if (handsOn)
            m_leftThreads.push_back(std::move(m_thread));
        else
            last = std::move(m_thread);
        m_running = true;
        // A stop asked for while the client had not yet had the last end holds for the run that it starts
        // from that end, so that the Close that asked comes back.
        if (!handsOn)
            m_stop = false;
        m_completing = false;
        m_finished.Reset();
        ++m_run;
        m_settings = std::move(settings);
    }
    // No run is left that would end the transfer.
    const auto abandon = [&] {
        const Orv::CScopedLock hold(m_lock);
        if (!m_thread)
            m_thread = std::move(last);
        Finish();
    };
    // The thread of a run whose client has had its end has only to return.
    if (last && !last->HasEnded(ORVTracing::CThread::kStopTimeOut)) {
        abandon();
        return false;
    }
    last.reset();

    const Com::COnFailure undo(abandon);
    const Orv::CScopedLock hold(m_lock);
    m_thread = std::make_unique<ORVTracing::CThread>(m_threadName);
    launch(*m_thread);
    return true;
}

unsigned CTransfer::BeginCompletion() noexcept
{
    const Orv::CScopedLock hold(m_lock);
    // The client has the completion before anyone learns that the run is over: a Close that stops a
    // transfer returns only after it. Inside the event the client may start the next run or close the socket.
    m_completing = true;
    return m_run;
}

void CTransfer::EndCompletion(unsigned run) noexcept
{
    const Orv::CScopedLock hold(m_lock);
    // A client that started the next run from inside the event has handed the transfer on to that run.
    if (m_run == run)
        Finish();
}

void CTransfer::Finish() noexcept
{
    m_running = false;
    m_finished.Set();
    m_completing = false;
}

std::optional<HANDLE> CTransfer::AskToStop() noexcept
{
    const Orv::CScopedLock hold(m_lock);
    // For a client inside a run's completion, the run is over.
    if (!m_running || IsCompletingHere())
        return std::nullopt;
    m_stop = true;
    // A client that stops a transfer from inside one of its events holds up the very thread that is to end,
    // which therefore ends once the event is over.
    if (m_thread && m_thread->IsCalling())
        return nullptr;
    return m_finished.Get();
}

void CTransfer::DropEndedThreads()
{
    std::vector<Thread> left;
    {
        const Orv::CScopedLock hold(m_lock);
        left.swap(m_leftThreads);
    }
    // Their waits dispatch, and so run outside the lock. A thread that has not ended is kept.
    std::erase_if(left, [](const Thread& thread) { return thread->HasEnded(0); });
    const Orv::CScopedLock hold(m_lock);
    if (m_leftThreads.empty())
        m_leftThreads.swap(left);
    else
        std::ranges::move(left, std::back_inserter(m_leftThreads));
}

void CTransfer::StopThreads(DWORD milliseconds) noexcept
{
    std::vector<Thread> left;
    Thread last;
    {
        const Orv::CScopedLock hold(m_lock);
        left.swap(m_leftThreads);
        last = std::move(m_thread);
    }
    for (const Thread& thread : left)
        thread->Stop(milliseconds);
    if (last)
        last->Stop(milliseconds);
}
