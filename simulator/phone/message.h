#pragma once

// Messages as the phone sees them. The simulator reads and writes its bytes by hand, so that a fault in the
// DLL's codec cannot cancel itself out. Reading beyond a message throws std::out_of_range.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Simulator {

using Byte = std::uint8_t;
using Bytes = std::vector<Byte>;

// Offsets in the header.
inline constexpr std::size_t kResource = 3;
inline constexpr std::size_t kReceiverObject = 6;
inline constexpr std::size_t kSenderObject = 7;
inline constexpr std::size_t kTransactionId = 8;
inline constexpr std::size_t kMessageId = 9;
/// The first byte after the message id, which tells the common messages apart.
inline constexpr std::size_t kSubMessageId = kMessageId + 1;

// The messages that every server knows, by their sub-message id.
inline constexpr Byte kCommonMessage = 0xF0;
inline constexpr Byte kServiceNotIdentified = 0x01;
inline constexpr Byte kVersionRequest = 0x12;
inline constexpr Byte kVersionResponse = 0x13;

enum EServer : Byte {
    kCallServer = 1,
    kSmsServer = 2,
    kSimServer = 9,
    kNetworkServer = 10,
    kSmsMemoryServer = 20,
    kSocketServer = 43,
    kGpdsServer = 49,
    kSimlessServer = 72,
    kMessagingServer = 102,
    kMessageStorageServer = 170,
    kVipServer = 177,
    kPipeServer = 217,
    kPipeOpenServer = 219,
};

/// A message of a server. `body` begins with the message id.
Bytes Message(Byte resource, const Bytes& body, Byte receiver = 0, Byte transactionId = 0);
/// The same, as the answer to `request`.
Bytes Response(const Bytes& request, const Bytes& body);
/// The body of a server's answer to a message that it does not serve, which it names by its two ids.
Bytes ServiceNotIdentified(Byte messageId, Byte subMessageId);

Bytes operator+(Bytes first, const Bytes& second);
Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t size);
/// From `offset` to the end.
Bytes Tail(const Bytes& bytes, std::size_t offset);

// 16 bits, the high byte first.
Bytes Word(std::size_t value);
unsigned WordAt(const Bytes& bytes, std::size_t offset);

/// With zeros up to a multiple of four.
Bytes Padded(Bytes bytes);
/// A sub-block whose id and length are one byte each, padded.
Bytes SubBlock(Byte id, const Bytes& content);

} // namespace Simulator
