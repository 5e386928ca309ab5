#include "zv_common/thread.h"

#include "com/eventsource.h"
#include "com/kernel32.h"
#include "com/wait.h"

#include <process.h>

#include <array>
#include <stdexcept>

namespace ORVTracing {
namespace {

constexpr DWORD kNameThreadException = 0x406D1388;
constexpr DWORD kFailedExitCode = 0xFFFFFFFF;
constexpr DWORD kCallingThread = 0xFFFFFFFF;

LONG WINAPI DismissNameException(EXCEPTION_POINTERS* exception)
{
    return exception->ExceptionRecord->ExceptionCode == kNameThreadException ? EXCEPTION_CONTINUE_EXECUTION
                                                                             : EXCEPTION_CONTINUE_SEARCH;
}

/// Asks the system itself: the DLL's import keeps no handler, since the thread library's would outlive an
/// unload.
void* AddLastHandler(PVECTORED_EXCEPTION_HANDLER handler) noexcept
{
    const auto add = Com::Kernel32<decltype(&AddVectoredExceptionHandler)>("AddVectoredExceptionHandler");
    return add ? add(0, handler) : nullptr;
}

} // namespace

void SetThreadName(DWORD threadId, const char* name) noexcept
{
    constexpr ULONG_PTR kRecordType = 0x1000;
    const std::array<ULONG_PTR, 4> record{kRecordType, reinterpret_cast<ULONG_PTR>(name), threadId, 0};

    // GCC has no __try, so a vectored handler stands in for it.
    if (void* const handler = AddLastHandler(&DismissNameException)) {
        RaiseException(kNameThreadException, 0, static_cast<DWORD>(record.size()), record.data());
        // It fails only for a handler that is not there, and this one is.
        RemoveVectoredExceptionHandler(handler);
    }
}

void CThread::Launch(Handler handler, int priority)
{
    if (!handler)
        throw std::runtime_error("Invalid thread handler : " + m_name);
    if (m_handle)
        throw std::runtime_error("Thread already running : " + m_name);

    m_handle.reset(reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &ThreadProc, this, CREATE_SUSPENDED, &m_threadId)));
    if (!m_handle)
        throw std::runtime_error("Unable to create thread" + m_name);

    m_handler = std::move(handler);
    SetPriority(priority);
    // The thread was made suspended, on a handle that is open, so it starts.
    ResumeThread(m_handle.get());
}

unsigned __stdcall CThread::ThreadProc(void* thread) noexcept
{
    return static_cast<CThread*>(thread)->Run();
}

DWORD CThread::Run() noexcept
{
    SetThreadName(kCallingThread, m_name.c_str());
    try {
        // The thread may start the next run of its owner's from inside this one, which replaces the handler.
        const Handler handler = m_handler;
        return handler();
    } catch (...) {
        // Handlers catch their own. One that does not must still not end the host.
        return kFailedExitCode;
    }
}

void CThread::Stop(DWORD milliseconds) noexcept
{
    if (!m_handle)
        return;

    // A priority that is not granted only slows the end; a thread that does not end in time is terminated,
    // and however the last wait ends, the handle is closed. A thread that waits for the caller is not waited
    // for: it ends by itself once the caller lets it.
    if (!IsCalling()) {
        SetThreadPriority(m_handle.get(), THREAD_PRIORITY_TIME_CRITICAL);
        // The thread may be inside a call into the apartment of the caller, who dispatches it to let it end.
        if (Com::WaitDispatching(m_handle.get(), milliseconds) == WAIT_TIMEOUT) {
            TerminateThread(m_handle.get(), kFailedExitCode);
            // Termination is only begun by now, and the owner is about to free what the thread uses.
            WaitForSingleObject(m_handle.get(), kStopTimeOut);
        }
    }
    m_handle.reset();
    m_threadId = 0;
}

bool CThread::IsCalling() const noexcept
{
    return m_handle && (GetCurrentThreadId() == m_threadId || Com::IsServingEventsOf(m_threadId));
}

bool CThread::HasEnded(DWORD milliseconds) const noexcept
{
    if (!m_handle)
        return true;
    return !IsCalling() && Com::WaitDispatching(m_handle.get(), milliseconds) == WAIT_OBJECT_0;
}

void CThread::SetPriority(int priority)
{
    if (!m_handle)
        throw std::runtime_error("Thread hasn't been created");
    // A priority that is not granted leaves the thread running at its own.
    SetThreadPriority(m_handle.get(), priority);
}

} // namespace ORVTracing
