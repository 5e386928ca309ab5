// The socket server's network links: its version, opening and closing links, ping, and the reservation of
// sockets. What the sockets themselves do is the socket server's other file.

#include "simulator/phone/servers.h"

#include <array>
#include <memory>

namespace Simulator {

namespace {

constexpr Byte kMajorVersion = 9;
constexpr Byte kMinorVersion = 0;

constexpr Byte kOpenLinkRequest = 0x26;
constexpr Byte kOpenLinkResponse = 0x27;
constexpr Byte kCloseLinkRequest = 0x28;
constexpr Byte kCloseLinkResponse = 0x29;
constexpr Byte kNetworkStatus = 0x2A;
constexpr Byte kSocketRequest = 0x1E;
constexpr Byte kSocketResponse = 0x1F;
constexpr Byte kPingRequest = 0x60;
constexpr Byte kPingResponse = 0x61;
constexpr Byte kPingNotification = 0x62;

constexpr Byte kOpening = 0x80;
constexpr Byte kOpened = 0x80;
constexpr Byte kClosing = 0x81;
constexpr Byte kOk = 0;
constexpr Byte kNoSuchLink = 22;
constexpr Byte kPingAccepted = 1;
constexpr Byte kPingReply = 4;
constexpr Byte kPingStatistics = 16;

constexpr Byte kReservationIdBlock = 0x2C;
constexpr Byte kSharedAddressBlock = 0xDE; ///< Where servers of 9.0 put the own address.
constexpr Byte kPingStatisticsBlock = 0x40;
constexpr Byte kIpv4 = 4;

/// How long after its response the phone says that a link is open.
constexpr DWORD kOpenAfterMs = 500;
constexpr std::size_t kPingTimeMs = 5;

// Places in the requests, as a client of version 9.0 sends them.
constexpr std::size_t kOpenBearerType = kMessageId + 1;
constexpr std::size_t kOpenReservationId = kMessageId + 6;
constexpr std::size_t kCloseLinkId = kMessageId + 1;
constexpr std::size_t kPingLinkId = kMessageId + 1;
constexpr std::size_t kPingCount = kMessageId + 3;

Bytes Long(std::size_t value)
{
    return Word(value >> 16U) + Word(value & 0xFFFFU);
}

std::size_t LongAt(const Bytes& bytes, std::size_t offset)
{
    return std::size_t{WordAt(bytes, offset)} << 16U | WordAt(bytes, offset + 2);
}

/// What the server knows of its links and sockets.
struct CLinks
{
    /// Reserved sockets get 1 to 63 in turn. The descriptors above are those of accepted connections.
    static constexpr Byte kLastReserved = 63;

    std::array<bool, 256> open{};
    std::array<Byte, 256> bearer{};
    Byte lastLinkId = 0;
    Byte lastReserved = 0;
};

Bytes NetworkStatus(Byte bearer, Byte status, Byte linkId, Byte reservationId, const Bytes& subBlocks,
                    Byte subBlockCount)
{
    constexpr Byte kBearerStatus = 0;
    constexpr Byte kField8 = 4;
    return Bytes{kNetworkStatus, bearer, status,  kBearerStatus, 0, subBlockCount, 0,
                 linkId,         0,      kField8, reservationId} +
           subBlocks;
}

} // namespace

void AddLinkServer(CHealthyPhone& phone)
{
    const auto links = std::make_shared<CLinks>();

    phone.On(kSocketServer, kCommonMessage, [&phone](const Bytes& request) {
        if (request.at(kSubMessageId) == kVersionRequest)
            phone.Reply(request, {kCommonMessage, kVersionResponse, kMajorVersion, kMinorVersion, 0, 0, 0});
        else
            phone.Reply(request, ServiceNotIdentified(request[kMessageId], request.at(kSubMessageId)));
    });

    // A new link each time, which opens half a second after the answer, with the address 10.0.0.2.
    phone.On(kSocketServer, kOpenLinkRequest, [&phone, links](const Bytes& request) {
        const Byte linkId = ++links->lastLinkId;
        const Byte bearer = request.at(kOpenBearerType);
        links->open.at(linkId) = true;
        links->bearer.at(linkId) = bearer;
        const Byte reservationId = request.at(kOpenReservationId);
        phone.Reply(request, Bytes{kOpenLinkResponse, kOpening, linkId, 0, 0, 0, 1} +
                                 SubBlock(kReservationIdBlock, {reservationId}));
        phone.AfterListening(
            CHealthyPhone::LinkName(linkId), kOpenAfterMs, [&phone, bearer, linkId, reservationId] {
                const Bytes address = SubBlock(kSharedAddressBlock, {kIpv4, 4, 10, 0, 0, 2});
                phone.Indicate(kSocketServer,
                               NetworkStatus(bearer, kOpened, linkId, reservationId, address, 1));
            });
    });

    phone.On(kSocketServer, kCloseLinkRequest, [&phone, links](const Bytes& request) {
        const Byte linkId = request.at(kCloseLinkId);
        if (!links->open.at(linkId)) {
            phone.Reply(request, {kCloseLinkResponse, kNoSuchLink});
            return;
        }
        links->open.at(linkId) = false;
        phone.Forget(CHealthyPhone::LinkName(linkId));
        phone.Reply(request, {kCloseLinkResponse, kOk});
        phone.Indicate(kSocketServer, NetworkStatus(links->bearer.at(linkId), kClosing, linkId, 0, {}, 0));
    });

    phone.On(kSocketServer, kSocketRequest, [&phone, links](const Bytes& request) {
        links->lastReserved = static_cast<Byte>(links->lastReserved % CLinks::kLastReserved + 1);
        phone.Reply(request, {kSocketResponse, kOk, links->lastReserved});
    });

    // Every host answers at once: one reply for each ping, then the statistics.
    phone.On(kSocketServer, kPingRequest, [&phone](const Bytes& request) {
        const Byte linkId = request.at(kPingLinkId);
        const std::size_t count = LongAt(request, kPingCount);
        phone.Reply(request, {kPingResponse, linkId, kPingAccepted});
        for (std::size_t ping = 0; ping < count; ++ping)
            phone.Reply(request, Bytes{kPingNotification, linkId, kPingReply} + Long(0) + Long(kPingTimeMs) +
                                     Bytes{0, 0, 0, 0});
        const Bytes statistics =
            SubBlock(kPingStatisticsBlock, Word(0) + Long(count) + Long(count) + Long(kPingTimeMs) +
                                               Long(kPingTimeMs) + Long(kPingTimeMs));
        phone.Reply(request, Bytes{kPingNotification, linkId, kPingStatistics} + Long(0) + Long(0) +
                                 Bytes{1, 0, 0, 0} + statistics);
    });
}

} // namespace Simulator
