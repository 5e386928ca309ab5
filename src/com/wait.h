#pragma once

#include "com/platform.h"

#include <span>

namespace Com {

/// Whether the calling thread is that of a single-threaded apartment, whose objects only it may call.
bool IsInSingleThreadedApartment() noexcept;

/// Waits as WaitForMultipleObjects does, with its results. On a thread of a single-threaded apartment it
/// dispatches the calls that COM brings into the apartment meanwhile, for the thread is their one way in: a
/// wait that did not would hold up the events of the objects that the thread made, and a worker that the wait
/// is for may be inside one of them. Whoever calls it holds no lock and no stream that such a call may need.
DWORD WaitDispatching(std::span<const HANDLE> handles, DWORD milliseconds, bool all = false) noexcept;

inline DWORD WaitDispatching(HANDLE handle, DWORD milliseconds) noexcept
{
    return WaitDispatching(std::span(&handle, 1), milliseconds);
}

} // namespace Com
