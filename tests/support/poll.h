#pragma once

#include "com/platform.h"

/// Polls until `isMet`, for what no event tells of, such as a thread that has ended or a DLL that is unused.
/// False when it is not met in time.
template <class Condition>
bool Poll(DWORD milliseconds, Condition isMet)
{
    for (const DWORD start = GetTickCount(); !isMet(); Sleep(1)) {
        if (GetTickCount() - start >= milliseconds)
            return false;
    }
    return true;
}
