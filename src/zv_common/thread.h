#pragma once

#include "com/handle.h"

#include <functional>
#include <string>
#include <utility>

namespace ORVTracing {

/// A named thread that runs a member function of its owner. The owner calls everything here, from one thread
/// at a time. Failures are std::runtime_error.
class CThread
{
public:
    static constexpr const char* kDefaultName = "ORVTracing::CThread";
    /// How long an owner waits for its thread to end.
    static constexpr DWORD kStopTimeOut = 3000;

    explicit CThread(std::string name = kDefaultName) noexcept : m_name(std::move(name)) {}
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    ~CThread() { Stop(kStopTimeOut); }

    /// A thread that has run before must be stopped first, even when its handler has returned.
    template <class T>
    void Start(DWORD (T::*handler)(), T* object, int priority)
    {
        Launch(handler && object ? Handler([=] { return (object->*handler)(); }) : nullptr, priority);
    }

    /// Waits for the thread to end, and terminates it when it does not. The thread itself waits for nothing.
    void Stop(DWORD milliseconds) noexcept;
    /// Whether the thread has ended, or never ran, after waiting up to `milliseconds` for it; it is not
    /// ended here. The calling thread has not ended.
    bool HasEnded(DWORD milliseconds) const noexcept;
    /// Whether the caller runs on this thread, or runs an event that this thread is delivering into the
    /// caller's apartment: either way the thread waits for the caller, who must not wait for it.
    bool IsCalling() const noexcept;
    void SetPriority(int priority);

private:
    using Handler = std::function<DWORD()>;

    void Launch(Handler handler, int priority);
    static unsigned __stdcall ThreadProc(void* thread) noexcept;
    DWORD Run() noexcept;

    const std::string m_name;
    Handler m_handler;
    Com::CHandle m_handle;
    unsigned m_threadId = 0; ///< Windows does not reuse it while the handle is open.
};

/// Tells a debugger the name of a thread; -1 is the calling one.
void SetThreadName(DWORD threadId, const char* name) noexcept;

} // namespace ORVTracing
