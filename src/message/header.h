#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/// The link and service header that begins every phone message. Multi-byte fields are big-endian.
namespace Orv::Header {

inline constexpr std::size_t kResource = 3;
inline constexpr std::size_t kLength = 4;
inline constexpr std::size_t kReceiverObject = 6;
inline constexpr std::size_t kSenderObject = 7;
inline constexpr std::size_t kTransactionId = 8;
inline constexpr std::size_t kMessageId = 9;
/// The first payload byte, which tells the common messages apart.
inline constexpr std::size_t kSubMessageId = 10;

inline constexpr std::size_t kLinkSize = 8;
inline constexpr std::size_t kServiceSize = 10;
/// The length field counts the bytes that follow it.
inline constexpr std::size_t kUncountedSize = 6;
inline constexpr std::size_t kMaxLength = 0xFFFF;

inline constexpr std::uint8_t kPhoneDevice = 0x00;
inline constexpr std::uint8_t kPcDevice = 0x10;
/// The message id of the messages that every server knows.
inline constexpr std::uint8_t kCommonMessageId = 0xF0;

inline constexpr std::array<std::uint8_t, kLinkSize> kDefault{0, kPhoneDevice, kPcDevice, 0, 0, 0, 0, 0};

} // namespace Orv::Header
