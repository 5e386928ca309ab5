#pragma once

#include "com/platform.h"

namespace Com {

/// The system's own export of kernel32, past any import of it that a DLL of ours interposes; null when the
/// system lacks it.
template <class Function>
Function Kernel32(const char* name) noexcept
{
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

} // namespace Com
