#pragma once

#include "com/handle.h"

#include <optional>
#include <string>

namespace Com {

/// A key below HKEY_LOCAL_MACHINE, for reading. Null when it cannot be opened.
CRegistryKey OpenMachineKey(const char* path) noexcept;

struct CRegistryText
{
    DWORD type;
    std::wstring text;
    bool isTerminated = false; ///< As stored. One that is not may have been cut short.
};

/// A string value of at most `maxLength` characters, whether or not it was stored with a terminator.
std::optional<CRegistryText> ReadText(const CRegistryKey& key, const char* name, std::size_t maxLength);

} // namespace Com
