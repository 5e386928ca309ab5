#pragma once

// What the two kinds of link and their sockets share.

#include "com/platform.h"
#include "texts/socket_codes.h"

#include <cstdint>

// The client's protocols: 17 asks for a stream socket and 6 for a datagram socket, the other way round from
// the numbers that the socket server is sent.
inline constexpr long kStreamProtocol = 17;
inline constexpr long kDatagramProtocol = 6;
// The client's address families, which the socket server is sent as they are.
inline constexpr std::uint8_t kIpv4 = 4;
inline constexpr std::uint8_t kIpv6 = 6;

/// The code for a status that is not the success its request expects. Its text takes a refusal's inserts.
constexpr HRESULT SocketStatusToHResult(std::uint8_t status) noexcept
{
    constexpr auto kStatusCodes = static_cast<HRESULT>(0x841C0700);
    const auto within = [status](int first, int last) { return status >= first && status <= last; };
    const bool hasCode = within(1, 23) || within(25, 28) || within(48, 51) || within(53, 54);
    return hasCode ? kStatusCodes + status : ZV_E_SOCKET_UNKNOWN_STATUS;
}

/// The check of a link identifier. A negative one passes, and is stored as its low byte.
constexpr bool IsAtMost255(long value) noexcept
{
    return value <= UINT8_MAX;
}
