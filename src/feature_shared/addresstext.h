#pragma once

// Addresses as scripts write them: decimal numbers with dots between, the first byte first.

#include "message/bytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

/// "10.0.0.2". An IPv6 address gives sixteen numbers, and no bytes give the empty text.
std::wstring FormatDottedAddress(Orv::ByteView bytes);
/// The same for the byte list of a generated message.
std::wstring FormatDottedAddress(std::span<const std::uint32_t> bytes);

/// One byte for each number, however many there are. Nothing unless every part is a decimal number of 0 to
/// 255 without a leading zero, which the system's inet_addr would read as octal.
std::optional<Orv::Bytes> ParseDottedAddress(std::wstring_view text);

/// The same, but of exactly four numbers. The system's inet_addr would take "192.168.1" for 192.168.0.1.
std::optional<Orv::Bytes> ParseIpv4Address(std::wstring_view text);
