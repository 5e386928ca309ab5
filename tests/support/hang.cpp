#include "support/hang.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

void EndHung(const std::string& what)
{
    std::cout << "Hung: " << what << std::endl;
    std::fflush(nullptr);
    if (const char* const hold = std::getenv("ZV_HANG_HOLD_MS"))
        Sleep(static_cast<DWORD>(std::strtoul(hold, nullptr, 10)));
    // Not exit: destructors would wait for the very threads that hang.
    std::abort();
}

bool EndsWithin(std::thread::native_handle_type thread, DWORD milliseconds)
{
    // The run time's threads are the system's, whose handles are signalled when they have ended.
    return WaitForSingleObject(static_cast<HANDLE>(pthread_gethandle(thread)), milliseconds) == WAIT_OBJECT_0;
}

void EndWaiting(DWORD milliseconds, std::string_view what, std::string_view how,
                const std::source_location& where)
{
    const std::string_view file = where.file_name();
    EndHung("waited " + std::to_string(milliseconds) + " ms for " + std::string(what) + std::string(how) +
            ", at " + std::string(file.substr(file.find_last_of("/\\") + 1)) + ":" +
            std::to_string(where.line()));
}

void JoinWhileItProgresses(std::thread& thread, const CProgress& progress, DWORD milliseconds,
                           std::string_view what, std::source_location where)
{
    for (std::uint64_t seen = progress; !EndsWithin(thread.native_handle(), milliseconds);) {
        const std::uint64_t now = progress;
        if (now == seen)
            EndWaiting(milliseconds, what, " to move on or end", where);
        seen = now;
    }
    thread.join();
}
