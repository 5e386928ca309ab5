#pragma once

// What a socket's transfers wait for: the end of a suspension of the packet network, or a request to stop.
// Both are counted, so that one that comes before its waiter has begun to wait is not lost, and the counts
// alone decide how a wait ends. Each change also sets an event that every waiter since the last change waits
// on, which a waiter in a single-threaded apartment can wait on while it dispatches calls, as a condition
// variable would not let it.

#include "com/handle.h"
#include "com/lock.h"

#include <atomic>
#include <memory>

class CSuspension
{
public:
    /// How long a transfer waits for the network to come back.
    static constexpr DWORD kTimeOut = 180000;

    enum class EOutcome : unsigned char { kCleared, kAborted, kTimedOut };

    /// What had happened when a waiter first saw that it may have to wait.
    struct CMark
    {
        unsigned clearances = 0;
        unsigned aborts = 0;
    };

    CMark Mark() noexcept;
    bool IsSuspended() const noexcept { return m_suspended; }
    /// Whether the network has come back since `mark`.
    bool HasClearedSince(const CMark& mark) noexcept;

    // For the worker that follows the network status.
    void Suspend() noexcept { m_suspended = true; }
    void Clear() noexcept;

    /// For a request to stop: ends every wait that has begun, or begins after a Mark taken earlier.
    void Abort() noexcept;

    /// Ends with kCleared when the network has come back since `mark`, with kAborted on Abort since `mark`
    /// or when `stop` is set. `stop` may be null. On a thread of a single-threaded apartment it lets in the
    /// calls that COM brings there meanwhile, as every wait on a client's thread does. Throws only when it
    /// cannot make the event that it waits on.
    EOutcome Wait(const CMark& mark, const std::atomic<bool>* stop, DWORD milliseconds = kTimeOut);

private:
    void SignalChange() noexcept REQUIRES(m_lock);

    std::atomic<bool> m_suspended = false;
    Com::CCriticalSection m_lock; ///< Guards the two counts and the event.
    unsigned m_clearances GUARDED_BY(m_lock) = 0;
    unsigned m_aborts GUARDED_BY(m_lock) = 0;
    /// Set by the next change, for the waiters since the last one; made by the first of them, so that a
    /// change, which may not fail, has nothing to make.
    std::shared_ptr<const Com::CEvent> m_changed GUARDED_BY(m_lock);
};
