#pragma once

// The DLL or program that this code is linked into.

#include "com/platform.h"

#include <string>

namespace Com {

HMODULE ThisModule() noexcept;

/// The module's folder, with a final backslash. Empty when Windows cannot tell.
std::wstring ModuleDirectory();

void LockModule() noexcept;
void UnlockModule() noexcept;
bool IsModuleLocked() noexcept;

/// Keeps DllCanUnloadNow from agreeing.
class CModuleLock
{
public:
    CModuleLock() noexcept { LockModule(); }
    CModuleLock(const CModuleLock&) = delete;
    CModuleLock& operator=(const CModuleLock&) = delete;
    ~CModuleLock() { UnlockModule(); }
};

} // namespace Com
