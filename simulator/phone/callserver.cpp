#include "simulator/phone/servers.h"

#include <map>
#include <memory>

namespace Simulator {
namespace {

// The call server's messages.
constexpr Byte kCreateRequest = 0x01;
constexpr Byte kCreateResponse = 0x02;
constexpr Byte kAnswerRequest = 0x07;
constexpr Byte kAnswerResponse = 0x08;
constexpr Byte kReleaseRequest = 0x09;
constexpr Byte kReleaseResponse = 0x0A;
constexpr Byte kStatusRequest = 0x0D;
constexpr Byte kStatusResponse = 0x0E;
constexpr Byte kStatusIndication = 0x0F;
constexpr Byte kControlRequest = 0x11;
constexpr Byte kControlResponse = 0x12;
constexpr Byte kDtmfRequest = 0x17;
constexpr Byte kDtmfResponse = 0x18;
constexpr Byte kDtmfStatusIndication = 0x1B;

// Its sub-blocks.
constexpr Byte kCause = 8;
constexpr Byte kOperation = 9;
constexpr Byte kStatus = 10;
constexpr Byte kMode = 7;
constexpr Byte kStatusInfo = 11;
constexpr Byte kDtmfStatus = 17;

constexpr Byte kAnswered = 8;
constexpr Byte kVoiceCall = 1;
constexpr Byte kVipCall = 163;
/// The call id byte of a call that DTMF may be sent on.
constexpr Byte kDtmfAllowed = 0x80;
constexpr Byte kDtmfSent = 1;
constexpr DWORD kAnswerDelayMs = 1000;

// The Vip call server's messages. Its sub-blocks have 16-bit lengths; none is sent here.
constexpr Byte kVipAnswerRequest = 0x01;
constexpr Byte kVipAnswerResponse = 0x02;
constexpr Byte kVipCreateRequest = 0x07;
constexpr Byte kVipCreateResponse = 0x08;
constexpr Byte kVipDtmfRequest = 0x0B;
constexpr Byte kVipDtmfResponse = 0x0C;
constexpr Byte kVipReleaseRequest = 0x10;
constexpr Byte kVipReleaseResponse = 0x11;
constexpr Byte kVipStatusIndication = 0x15;
constexpr Byte kVipConnected = 1;
/// The one call that the Vip call server has is also known to the call server by this id.
constexpr Byte kVipCallId = 1;

// The SIM-less switch, and the network server's registration.
constexpr Byte kSwitchRequest = 0xBE;
constexpr Byte kRegistrationRequest = 0x00;
constexpr Byte kRegistrationIndication = 0x02;
constexpr Byte kRegisteredHome = 1;
constexpr DWORD kRegistrationDelayMs = 500;

/// The calls, by id, with their status.
struct CCalls
{
    std::map<Byte, Byte> status;

    Byte NewId() const
    {
        constexpr Byte kLastId = 7;
        for (Byte id = 1; id <= kLastId; ++id) {
            if (!status.contains(id))
                return id;
        }
        return 0;
    }
};

/// A status indication as phones send it: with one zero after the last sub-block, which it does not count.
Bytes StatusIndication(Byte id, Byte status, Byte mode)
{
    return Bytes{kStatusIndication, static_cast<Byte>(id | kDtmfAllowed), 2} +
           SubBlock(kStatus, {status, 0}) + SubBlock(kMode, {mode, 0}) + Bytes{0};
}

void AddCallServer(CHealthyPhone& phone, const std::shared_ptr<CCalls>& calls)
{
    phone.On(kCallServer, kCreateRequest, [&phone, calls](const Bytes& request) {
        const Byte id = calls->NewId();
        if (id == 0) {
            constexpr Byte kNoFreeId = 5;
            phone.Reply(request, Bytes{kCreateResponse, 0, 1} + SubBlock(kCause, {0, kNoFreeId}));
            return;
        }
        constexpr Byte kDialling = 1;
        calls->status[id] = kDialling;
        phone.Reply(request, {kCreateResponse, static_cast<Byte>(id | kDtmfAllowed), 0});
        phone.AfterListening(CHealthyPhone::CallName(id), kAnswerDelayMs, [&phone, calls, id] {
            if (!calls->status.contains(id))
                return;
            calls->status[id] = kAnswered;
            phone.Indicate(kCallServer, StatusIndication(id, kAnswered, kVoiceCall));
        });
    });

    phone.On(kCallServer, kAnswerRequest, [&phone, calls](const Bytes& request) {
        const Byte id = request.at(kMessageId + 1);
        calls->status[id & 7U] = kAnswered;
        phone.Reply(request, {kAnswerResponse, id, 0});
    });

    // The cause of the release comes back as it was sent.
    phone.On(kCallServer, kReleaseRequest, [&phone, calls](const Bytes& request) {
        const Byte id = request.at(kMessageId + 1);
        calls->status.erase(id & 7U);
        phone.Forget(CHealthyPhone::CallName(id & 7U));
        const Bytes cause = Slice(request, kMessageId + 5, 2);
        phone.Reply(request, Bytes{kReleaseResponse, id, 1} + SubBlock(kCause, cause));
    });

    phone.On(kCallServer, kStatusRequest, [&phone, calls](const Bytes& request) {
        Bytes entries;
        for (const auto& [id, status] : calls->status)
            entries = entries + SubBlock(kStatusInfo, {id, 0, 1, status, 1, 0});
        phone.Reply(request, Bytes{kStatusResponse, 0, static_cast<Byte>(calls->status.size())} + entries);
    });

    // Operations are taken as they come: hold, retrieve or any other.
    phone.On(kCallServer, kControlRequest, [&phone](const Bytes& request) {
        const Bytes operation = Slice(request, kMessageId + 5, 2);
        phone.Reply(request,
                    Bytes{kControlResponse, request.at(kMessageId + 1), 1} + SubBlock(kOperation, operation));
    });

    phone.On(kCallServer, kDtmfRequest, [&phone](const Bytes& request) {
        const Byte id = request.at(kMessageId + 1);
        phone.Reply(request, {kDtmfResponse, id, 0});
        phone.Indicate(kCallServer,
                       Bytes{kDtmfStatusIndication, id, 1} + SubBlock(kDtmfStatus, {kDtmfSent, 0}));
    });
}

void AddVipCallServer(CHealthyPhone& phone, const std::shared_ptr<CCalls>& calls)
{
    phone.On(kVipServer, kVipCreateRequest, [&phone, calls](const Bytes& request) {
        phone.Reply(request, {kVipCreateResponse, 0, 0});
        phone.After(kAnswerDelayMs, [&phone, calls] {
            calls->status[kVipCallId] = kAnswered;
            phone.Indicate(kVipServer, {kVipStatusIndication, kVipConnected, 0});
            phone.Indicate(kCallServer, StatusIndication(kVipCallId, kAnswered, kVipCall));
        });
    });
    phone.Always(kVipServer, kVipAnswerRequest, {kVipAnswerResponse, 0, 0});
    phone.Always(kVipServer, kVipDtmfRequest, {kVipDtmfResponse, 0, 0});
    phone.On(kVipServer, kVipReleaseRequest, [&phone, calls](const Bytes& request) {
        calls->status.erase(kVipCallId);
        phone.Reply(request, {kVipReleaseResponse, 0, 0});
    });
}

} // namespace

void AddCallServers(CHealthyPhone& phone)
{
    const auto calls = std::make_shared<CCalls>();
    phone.OnDrop([calls] { calls->status.clear(); });
    AddCallServer(phone, calls);
    AddVipCallServer(phone, calls);

    // SIM-less calls are switched on at once, and the phone then registers.
    phone.On(kSimlessServer, kSwitchRequest, [&phone](const Bytes& request) {
        constexpr Byte kSwitchResponse = 0xBF;
        phone.Reply(request, {kSwitchResponse, 0x25, 0x3D});
        phone.Indicate(kSimlessServer, {0x18, 0x22});
        phone.After(kRegistrationDelayMs, [&phone] {
            phone.Indicate(kNetworkServer,
                           Bytes{kRegistrationIndication, 0, 1} + SubBlock(0, {kRegisteredHome, 0}));
        });
    });
    phone.Always(kNetworkServer, kRegistrationRequest, Bytes{0x01, 0, 1} + SubBlock(0, {kRegisteredHome, 0}));
}

} // namespace Simulator
