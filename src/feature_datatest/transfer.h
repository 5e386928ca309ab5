#pragma once

#include "com/handle.h"
#include "com/lock.h"
#include "zv_common/thread.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// What a run of a file transfer is given when it starts. Its thread only reads them, and nothing writes them
/// while the run goes on.
struct CTransferSettings
{
    std::wstring fileName;
    long chunkSize = 0;
    long payloadSize = 0; ///< Of a send.
    DWORD timeOut = 0;    ///< Of a receive.
};

/// One direction of a socket's file transfers: one run at a time, each on a thread of its own, and the stop
/// that a client asks for.
///
/// Threads: a client starts a run and stops it on its own thread; the run's thread reads the settings and the
/// stop, and ends the run. A run is over for the client once it has had the run's completion: the client
/// inside that event, on the run's thread or on a thread that serves it, may start the next run at once, and
/// the last run's thread then leaves the transfer to it. Everything that these threads share is under one
/// lock, which no wait holds, so that a wait lets in the calls that it dispatches.
class CTransfer
{
public:
    explicit CTransfer(std::string threadName) : m_threadName(std::move(threadName)) {}
    CTransfer(const CTransfer&) = delete;
    CTransfer& operator=(const CTransfer&) = delete;
    ~CTransfer() { StopThreads(ORVTracing::CThread::kStopTimeOut); }

    /// Whether the caller may start the next run. A caller that the last run's client does not hold up waits
    /// a while for that client to have had the end.
    bool IsIdle() noexcept EXCLUDES(m_lock);

    /// Claims the transfer for a new run with `settings`, and runs `handler` of `owner` on its thread. False
    /// when another caller has claimed it, or the thread of the last run does not end in time. Throws what a
    /// thread that cannot start throws, and the transfer is then idle.
    template <class T>
    [[nodiscard]] bool Start(CTransferSettings settings, DWORD (T::*handler)(), T* owner)
    {
        return Begin(std::move(settings), [&](ORVTracing::CThread& thread) {
            thread.Start(handler, owner, THREAD_PRIORITY_NORMAL);
            thread.SetPriority(THREAD_PRIORITY_BELOW_NORMAL);
        });
    }

    /// For the run's thread.
    const CTransferSettings& Settings() const noexcept { return m_settings; }
    /// Set once a stop is asked for; the run's thread ends at its next look.
    const std::atomic<bool>& StopRequest() const noexcept { return m_stop; }

    /// Called by the run's thread at its end: `complete` tells the client, which may start the next run
    /// inside it, and then the run is over unless that client did.
    template <class Complete>
    void End(Complete&& complete) EXCLUDES(m_lock)
    {
        const unsigned run = BeginCompletion();
        complete();
        EndCompletion(run);
    }

    /// Asks a run that is on for the caller to stop. Gives the handle that is set once its client has had its
    /// end, or null when the caller is inside its events and so holds up the very thread that is to end;
    /// nothing when no run is on, for a client inside a run's completion included.
    std::optional<HANDLE> AskToStop() noexcept EXCLUDES(m_lock);

    /// Ends the threads of every run, waiting up to `milliseconds` for each. For the final release, once no
    /// event runs.
    void StopThreads(DWORD milliseconds) noexcept EXCLUDES(m_lock);

private:
    using Thread = std::unique_ptr<ORVTracing::CThread>;

    bool Begin(CTransferSettings settings, const std::function<void(ORVTracing::CThread&)>& launch)
        EXCLUDES(m_lock);
    /// Whether the caller is inside the completion of the run whose thread is the current one.
    bool IsCompletingHere() const noexcept REQUIRES(m_lock);
    /// The run whose completion begins.
    unsigned BeginCompletion() noexcept EXCLUDES(m_lock);
    void EndCompletion(unsigned run) noexcept EXCLUDES(m_lock);
    /// Ends a run that is no more, for a client that waits for its end.
    void Finish() noexcept REQUIRES(m_lock);
    /// Drops the threads that left the transfer to a later run and have ended since.
    void DropEndedThreads() EXCLUDES(m_lock);

    const std::string m_threadName;
    Com::CCriticalSection m_lock;
    /// From the claim of a run until its client has had the completion.
    bool m_running GUARDED_BY(m_lock) = false;
    /// While the run's thread delivers the completion: for the client inside that event the run is over.
    bool m_completing GUARDED_BY(m_lock) = false;
    /// Counts the runs, so that a run's thread can tell whether its client started the next one.
    unsigned m_run GUARDED_BY(m_lock) = 0;
    /// That of the last run that started. A thread is started, asked and ended only under the lock, or by
    /// whoever has taken it from here.
    Thread m_thread GUARDED_BY(m_lock);
    /// Those that left the transfer to a later run from inside their completion, which they may still be in.
    std::vector<Thread> m_leftThreads GUARDED_BY(m_lock);
    /// Set once the client has had a run's end. Manual, so that every stop that waits sees it; it is set and
    /// reset under the lock.
    Com::CEvent m_finished{Com::CEvent::kManualReset};
    /// Read by the run's thread without the lock, and written under it.
    std::atomic<bool> m_stop = false;
    /// Written under the lock by the start of a run, before its thread runs, and read by that thread alone.
    CTransferSettings m_settings;
};
