#pragma once

// The PC's side of the short PPP negotiation over a phone pipe: LCP, then PAP, then IPCP. A frame is the
// protocol number and the control packet, with no address, control or checksum field and no byte stuffing.

#include "message/bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Ppp {

inline constexpr std::uint16_t kLcp = 0xC021;
inline constexpr std::uint16_t kPap = 0xC023;
inline constexpr std::uint16_t kIpcp = 0x8021;

// Codes. PAP calls them Authenticate-Request, -Ack and -Nak.
inline constexpr std::uint8_t kConfigureRequest = 1;
inline constexpr std::uint8_t kConfigureAck = 2;
inline constexpr std::uint8_t kNak = 3;

inline constexpr std::size_t kReceiveBufferSize = 10240;
/// Where the message of a PAP Ack or Nak begins in its frame.
inline constexpr std::size_t kPapMessageOffset = 6;
/// Of the LCP and PAP frames that the PC sends.
inline constexpr std::size_t kSendBufferSize = 1024;

/// Protocol and code of a received frame; 0 where it is too short to have them.
struct CFrameHeader
{
    std::uint16_t protocol = 0;
    std::uint8_t code = 0;
};

CFrameHeader ReadHeader(Orv::ByteView frame) noexcept;

/// Configure-Request with identifier 1 and no options.
Orv::Bytes LcpConfigureRequest();

/// The Ack to the phone's first frame: it repeats the identifier, length and options of a Configure-Request,
/// and is followed by five zero bytes. Any other frame is acked with nothing repeated. Nothing when the
/// request's length runs beyond the frame or would not fit the send buffer.
std::optional<Orv::Bytes> LcpConfigureAck(Orv::ByteView peerFrame);

struct CPapRequest
{
    Orv::Bytes frame;
    Orv::CByteRange password; ///< Its bytes in the frame, which no log may show.
};

/// Identifier 1. Nothing when a name or password has more characters than its count byte can tell. Only the
/// low 8 bits of each character are sent.
std::optional<CPapRequest> PapAuthenticateRequest(std::wstring_view username, std::wstring_view password);

/// Configure-Request with identifier 2, asking for `address` (0.0.0.0 lets the phone choose).
Orv::Bytes IpcpConfigureRequest(const std::array<std::uint8_t, 4>& address);
/// Configure-Ack with identifier 0 and no options.
Orv::Bytes IpcpConfigureAck();

} // namespace Ppp
