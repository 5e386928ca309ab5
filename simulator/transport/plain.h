#pragma once

#include "com/platform.h"

#include <array>

namespace Simulator {

/// While this environment variable is "1", the simulated transport fails without error information of its
/// own, as a plain transport library does. A text that a client then reads is the DLL's.
inline constexpr wchar_t kPlainTransportVariable[] = L"ZV_PLAIN_TRANSPORT";

/// Read at each failure, so that a test can change it for itself.
inline bool IsPlainTransport() noexcept
{
    std::array<wchar_t, 2> value{};
    return GetEnvironmentVariableW(kPlainTransportVariable, value.data(), static_cast<DWORD>(value.size())) ==
               1 &&
           value[0] == L'1';
}

} // namespace Simulator
