#pragma once

#include "com/handle.h"
#include "support/hang.h"
#include "support/results.h"

#include <functional>
#include <thread>

/// Dispatches the calling thread's messages, through which COM brings calls into a single-threaded
/// apartment, until `isDone`, as a client's message loop does. False when patience runs out first.
template <class Condition>
bool PumpUntil(Condition isDone)
{
    for (const DWORD start = GetTickCount(); !isDone();) {
        const DWORD waited = GetTickCount() - start;
        if (waited >= kPatienceMs)
            return false;
        // Briefly: what the test waits for may come from another thread, without a message.
        constexpr DWORD kLookMs = 5;
        MsgWaitForMultipleObjectsEx(0, nullptr, kLookMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    return true;
}

/// How long a single-threaded client may take over a whole test, which takes a second or so.
inline constexpr DWORD kClientMs = 10 * kPatienceMs;

/// Runs `client` on a thread of its own in a single-threaded apartment, as a script engine's or a GUI's, and
/// waits for the thread to end. Wine serves a process's first sixty or so such apartments only, so a test
/// program makes few.
inline void RunInSingleThreadedApartment(const std::function<void()>& client,
                                         std::source_location where = std::source_location::current())
{
    std::thread thread([&] {
        const Com::CApartment apartment(COINIT_APARTMENTTHREADED);
        client();
    });
    JoinWithin(thread, kClientMs, "a single-threaded client", where);
}
