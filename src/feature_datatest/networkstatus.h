#pragma once

// The socket server's network status indications, which both kinds of link and every socket follow. Which of
// them concern an object is for that object to say.

#include "message/bytes.h"
#include "zv_common/diagnostics/log.h"
#include "zv_server/helpers/xasversion.h"

#include <cstdint>
#include <optional>
#include <vector>

inline constexpr std::uint8_t kNetworkOpened = 128;
inline constexpr std::uint8_t kNetworkClosing = 129;
inline constexpr std::uint8_t kNetworkDisconnected = 131;
inline constexpr std::uint8_t kNetworkSuspensionCleared = 157;

bool IsNetworkSuspended(std::uint8_t networkStatus);

/// The line that the log has for a status. Null for a status without one.
const char* DescribeNetworkStatus(std::uint8_t networkStatus);

/// Named after the first server version that sends it.
enum class ENetworkStatusLayout : std::uint8_t { k000_000, k006_000, k008_002 };

/// One indication, as it is queued for a worker.
struct CNetworkStatus
{
    ENetworkStatusLayout layout = ENetworkStatusLayout::k000_000;
    std::uint8_t bearerType = 0;
    std::uint8_t networkStatus = 0;
    std::uint8_t bearerStatus = 0;
    std::uint8_t linkId = 0;
    std::uint8_t reservationId = 0;
    /// The phone's own address on the link. Empty when the indication has none, and in a raw record.
    Orv::Bytes address;
    /// Old servers send sub-blocks that the decoder refuses. The record is then raw: it holds the whole
    /// message here, and the numbers above were read from their fixed places.
    Orv::Bytes raw;

    bool IsRaw() const noexcept { return !raw.empty(); }
};

/// The line of a message of the oldest layout that is to be read raw, as the GPRS link and the sockets log
/// it.
inline constexpr const char* kRawNetworkStatusReceived = "Network status 0.0 indication received";

/// Logs the layout that `serverVersion` selects and, for a raw record, why it did not decode and then
/// `rawReceived`, before it reads anything of it. Gives nothing for another message. Throws the codec's error
/// for a newer layout, and std::out_of_range for a raw record that ends before its link id.
std::optional<CNetworkStatus> DecodeNetworkStatus(Orv::ByteView message,
                                                  Orv::ServerApi::CXasVersion serverVersion,
                                                  IDLogInterface* log,
                                                  const char* rawReceived = kRawNetworkStatusReceived);

/// "Network status 8.02 indication received: 128", of an indication that decoded.
void LogNetworkStatusReceived(IDLogInterface* log, const CNetworkStatus& status) noexcept;
/// "Network status 8.02 indication coming for worker thread".
void LogNetworkStatusQueued(IDLogInterface* log, const CNetworkStatus& status) noexcept;

struct CRawSubBlock
{
    static constexpr std::uint8_t kLinkAddress = 0x27; ///< The phone's own, below server version 4.4.
    static constexpr std::uint8_t kOwnAddress = 0x2F;
    static constexpr std::uint8_t kPeerAddress = 0x35;

    std::uint8_t id = 0;
    std::uint8_t length = 0;
    Orv::Bytes address; ///< Only of the three above.
};

/// The sub-blocks of a raw record. Throws std::out_of_range when the message ends before they do.
std::vector<CRawSubBlock> ReadRawSubBlocks(Orv::ByteView message);
