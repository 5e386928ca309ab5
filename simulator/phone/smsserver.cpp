#include "simulator/phone/servers.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace Simulator {
namespace {

// The SMS server.
constexpr Byte kSendRequest = 0x02;
constexpr Byte kSendResponse = 0x03;
constexpr Byte kReceivedIndication = 0x04;
constexpr Byte kSendStatusIndication = 0x22;
constexpr std::size_t kSendCount = 16;

constexpr Byte kLongSubmit = 0x13;
constexpr std::size_t kLongSubmitCount = 11;
constexpr Byte kUserData = 0x12;
constexpr Byte kAddress = 0x82;
constexpr Byte kDestination = 1;
constexpr Byte kDeliver = 0x00;
constexpr Byte kCommonData = 0x80;
/// What one short message carries: 160 characters.
constexpr std::size_t kMaxUserData = 140;

// The SMS memory, and the message storage server.
constexpr Byte kMemoryDeleteRequest = 0x04;
constexpr Byte kMemoryDeleteResponse = 0x05;
constexpr Byte kStorageDeleteRequest = 0x0A;
constexpr Byte kStorageDeleteResponse = 0x0B;
constexpr Byte kStorageMajor = 3;
constexpr Byte kStorageMinor = 15;

struct CSubmit
{
    Bytes destination; ///< Its address bytes: the number of digits, the type, the semi-octets.
    Bytes userData;
};

/// A sub-block whose length is in bytes 2 and 3.
bool HasLongHeader(Byte id)
{
    return id == kLongSubmit || id == kUserData;
}

std::size_t BlockLength(const Bytes& bytes, std::size_t at)
{
    const std::size_t length = HasLongHeader(bytes.at(at)) ? WordAt(bytes, at + 2) : bytes.at(at + 1);
    if (length < 4)
        throw std::out_of_range("A sub-block is too short");
    return length;
}

/// The address and the text of the first long submit. The rest of the request is not looked at.
std::optional<CSubmit> ReadSubmit(const Bytes& request)
{
    std::size_t at = kSendCount + 1;
    for (unsigned blocks = request.at(kSendCount); blocks > 0; --blocks, at += BlockLength(request, at)) {
        if (request.at(at) != kLongSubmit)
            continue;

        CSubmit submit;
        const std::size_t end = at + BlockLength(request, at);
        for (std::size_t inner = at + kLongSubmitCount + 1; inner < end;
             inner += BlockLength(request, inner)) {
            if (request.at(inner) == kAddress && request.at(inner + 2) == kDestination)
                submit.destination = Slice(request, inner + 4, request.at(inner + 3));
            else if (request.at(inner) == kUserData)
                submit.userData = Slice(request, inner + 8, WordAt(request, inner + 4));
        }
        return submit;
    }
    return std::nullopt;
}

/// The message as it would reach the destination, when that is this phone.
Bytes Received(const CSubmit& submit)
{
    Bytes data = submit.userData;
    data.resize(std::min(data.size(), kMaxUserData));
    const Bytes address =
        SubBlock(kAddress, Bytes{0, static_cast<Byte>(submit.destination.size())} + submit.destination);
    const Bytes commonData = SubBlock(kCommonData, Bytes{static_cast<Byte>(data.size()), 0} + data);
    // Three fields, the time stamp (26 Dec 2026, 12:00:00), three fillers and the count.
    const Bytes timeStamp{0x62, 0x21, 0x62, 0x21, 0x00, 0x00, 0x00};
    const Bytes deliver =
        SubBlock(kDeliver, Bytes{0x04, 0, 0} + timeStamp + Bytes{0, 0, 0, 2} + address + commonData);
    return Bytes{kReceivedIndication, 0, 0, 0, 0, 0, 1} + deliver;
}

void AddSmsSending(CHealthyPhone& phone)
{
    phone.On(kSmsServer, kSendRequest, [&phone](const Bytes& request) {
        const std::optional<CSubmit> submit = ReadSubmit(request);
        phone.Reply(request, {kSendResponse, 0, 0});
        phone.Indicate(kSmsServer, {kSendStatusIndication, 0, 0, 0, 0, 0, 0});
        if (submit)
            phone.Indicate(kSmsServer, Received(*submit));
    });
}

void AddDeleting(CHealthyPhone& phone)
{
    phone.Always(kSmsMemoryServer, kMemoryDeleteRequest, {kMemoryDeleteResponse, 0});
    phone.Always(kMessageStorageServer, kStorageDeleteRequest, {kStorageDeleteResponse, 0, 0});
    phone.On(kMessageStorageServer, kCommonMessage, [&phone](const Bytes& request) {
        if (request.at(kSubMessageId) == kVersionRequest)
            phone.Reply(request, {kCommonMessage, kVersionResponse, kStorageMajor, kStorageMinor, 0, 0, 0});
        else
            phone.Reply(request, ServiceNotIdentified(kCommonMessage, request[kSubMessageId]));
    });
}

} // namespace

void AddSmsServers(CHealthyPhone& phone)
{
    AddSmsSending(phone);
    AddDeleting(phone);
}

} // namespace Simulator
