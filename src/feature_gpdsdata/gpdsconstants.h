#pragma once

// What the parts of the GPDS object agree on.

#include <cstdint>

/// A status of the GPDS server's answers.
inline constexpr std::uint8_t kGpdsOk = 1;
inline constexpr std::uint8_t kGpdsFailed = 0;

// The Authentication of the activation parameters.
inline constexpr long kAuthenticationNotUsed = 0;
inline constexpr long kAuthenticationUsed = 1;

// Their IpAddressType.
inline constexpr long kStaticAddress = 0;
inline constexpr long kDynamicAddress = 1;

/// A context that has, or may have, a pipe.
constexpr bool IsContextId(long contextId) noexcept
{
    return 0 <= contextId && contextId <= 10;
}

/// The status queries also ask for the id after the last.
constexpr bool IsStatusContextId(long contextId) noexcept
{
    return 0 <= contextId && contextId <= 11;
}
