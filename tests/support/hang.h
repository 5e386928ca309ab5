#pragma once

#include "com/platform.h"

#include <atomic>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>

/// Ends the program for a wait in a test that did not end, with `what` it waited for, so that a hang ends as
/// a failure that says where. There is no going on: a thread that still uses the test's state cannot be left
/// behind. ZV_HANG_HOLD_MS keeps the program that long first, so that a debugger can read its threads.
[[noreturn]] void EndHung(const std::string& what);

/// Whether a thread of the run time's, std::thread's or std::jthread's, ends within `milliseconds`.
bool EndsWithin(std::thread::native_handle_type thread, DWORD milliseconds);

/// Ends the program for a thread that the test waited `milliseconds` for, naming `what` and the wait's place.
[[noreturn]] void EndWaiting(DWORD milliseconds, std::string_view what, std::string_view how,
                             const std::source_location& where);

/// Joins `thread`, or ends the program when it has not ended within `milliseconds`, naming `what` and where
/// the test waited for it. A thread that never started fails to join as before.
template <class Thread>
void JoinWithin(Thread& thread, DWORD milliseconds, std::string_view what,
                std::source_location where = std::source_location::current())
{
    if (thread.joinable() && !EndsWithin(thread.native_handle(), milliseconds))
        EndWaiting(milliseconds, what, " to end", where);
    thread.join();
}

/// What a thread has done so far, raised as it goes, so that whoever waits for it can tell slow from stuck
/// however long its work is.
using CProgress = std::atomic<std::uint64_t>;

/// Joins `thread`, or ends the program once `progress` has not moved for `milliseconds` while the thread
/// runs.
void JoinWhileItProgresses(std::thread& thread, const CProgress& progress, DWORD milliseconds,
                           std::string_view what,
                           std::source_location where = std::source_location::current());
