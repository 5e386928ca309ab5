#include "simulator/phone/servers.h"

#include <array>
#include <optional>

namespace Simulator {
namespace {

constexpr Byte kOk = 1;
constexpr Byte kFailed = 0;
constexpr Byte kAttached = 1;
constexpr Byte kDetached = 0;
/// The server's own object, which the PC names as the peer of a context's pipe.
constexpr Byte kServerObject = 0x2C;
constexpr std::size_t kContexts = 11;

// Messages, by their id.
constexpr Byte kLlConfigureReq = 0x00;
constexpr Byte kLlConfigureResp = 0x01;
constexpr Byte kContextIdCreateReq = 0x02;
constexpr Byte kContextIdCreateResp = 0x03;
constexpr Byte kContextConfigureReq = 0x06;
constexpr Byte kContextConfigureResp = 0x07;
constexpr Byte kContextActivateReq = 0x08;
constexpr Byte kContextActivateResp = 0x09;
constexpr Byte kContextDeactivateReq = 0x0B;
constexpr Byte kContextDeactivateResp = 0x0C;
constexpr Byte kAttachReq = 0x13;
constexpr Byte kAttachResp = 0x14;
constexpr Byte kDetachReq = 0x16;
constexpr Byte kDetachResp = 0x17;
constexpr Byte kStatusReq = 0x19;
constexpr Byte kStatusResp = 0x1A;
constexpr Byte kContextStatusReq = 0x22;
constexpr Byte kContextStatusResp = 0x23;
constexpr Byte kContextModifyReq = 0x2A;
constexpr Byte kContextModifyResp = 0x2B;
constexpr Byte kContextAuthReq = 0x33;
constexpr Byte kContextAuthResp = 0x34;
constexpr Byte kServerVersionReq = 0x02;
constexpr Byte kServerVersionResp = 0x03;

constexpr Byte kPdpAddressInfo = 0x04;
constexpr Byte kMajor = 17;
constexpr Byte kMinor = 14;
const Bytes kDynamicAddress{10, 0, 0, 2};

struct CContext
{
    bool active = false;
    std::optional<Byte> pipe;
    Bytes address; ///< Of a context activated without PPP.
};

/// The server's state, which its handlers share on the phone's one thread.
class CGpdsServer
{
public:
    CGpdsServer(CHealthyPhone& phone, std::shared_ptr<CPacketData> packetData)
        : m_phone(phone), m_packetData(std::move(packetData))
    {}

    /// The phone's handlers hold the server.
    static void AddTo(CHealthyPhone& phone, std::shared_ptr<CPacketData> packetData)
    {
        const auto server = std::make_shared<CGpdsServer>(phone, std::move(packetData));
        server->Serve(server, kContextIdCreateReq, &CGpdsServer::CreateContextId);
        server->Serve(server, kContextConfigureReq, &CGpdsServer::Configure);
        server->Serve(server, kLlConfigureReq, &CGpdsServer::ConfigureLinkLayer);
        server->Serve(server, kContextAuthReq, &CGpdsServer::Authenticate);
        server->Serve(server, kContextActivateReq, &CGpdsServer::Activate);
        server->Serve(server, kContextModifyReq, &CGpdsServer::Modify);
        server->Serve(server, kContextDeactivateReq, &CGpdsServer::Deactivate);
        server->Serve(server, kContextStatusReq, &CGpdsServer::ContextStatus);
        server->Serve(server, kStatusReq, &CGpdsServer::Status);
        server->Serve(server, kAttachReq, &CGpdsServer::Attach);
        server->Serve(server, kDetachReq, &CGpdsServer::Detach);
        server->Serve(server, kCommonMessage, &CGpdsServer::Common);
        phone.OnDrop([server] {
            server->m_created = {};
            server->m_contexts = {};
        });
    }

private:
    using Method = void (CGpdsServer::*)(const Bytes&);

    void Serve(const std::shared_ptr<CGpdsServer>& self, Byte messageId, Method method)
    {
        m_phone.On(kGpdsServer, messageId,
                   [self, method](const Bytes& request) { (*self.*method)(request); });
    }

    void Reply(const Bytes& request, const Bytes& body) { m_phone.Reply(request, body); }

    /// The context that a request names in its first byte, if it is one.
    CContext* ContextOf(const Bytes& request)
    {
        const Byte cid = request.at(kMessageId + 1);
        return cid < kContexts && m_created.at(cid) ? &m_contexts.at(cid) : nullptr;
    }

    Bytes AddressOf(const CContext& context) const
    {
        if (!context.pipe)
            return context.address;
        const auto found = m_packetData->addresses.find(*context.pipe);
        return found != m_packetData->addresses.end() ? found->second : Bytes{};
    }

    void CreateContextId(const Bytes& request)
    {
        for (Byte cid = 1; cid < kContexts; ++cid) {
            if (!m_created.at(cid)) {
                m_created.at(cid) = true;
                m_contexts.at(cid) = {};
                Bytes response = Response(request, {kContextIdCreateResp, cid, kOk});
                response.at(kSenderObject) = kServerObject;
                m_phone.Send(response);
                return;
            }
        }
        Reply(request, {kContextIdCreateResp, 0, kFailed});
    }

    // Its answer is not a response: the PC reads it as the next message, whatever its transaction id.
    void Configure(const Bytes& request)
    {
        const Byte cid = request.at(kMessageId + 1);
        Reply(request, {kContextConfigureResp, cid, ContextOf(request) ? kOk : kFailed});
    }

    void ConfigureLinkLayer(const Bytes& request)
    {
        CContext* const context = ContextOf(request);
        const Byte pipe = request.at(kMessageId + 2);
        if (context) {
            context->pipe = pipe;
            m_packetData->pppModes[pipe] = request.at(kMessageId + 3);
        }
        Reply(request, {kLlConfigureResp, request.at(kMessageId + 1), context ? kOk : kFailed});
    }

    void Authenticate(const Bytes& request)
    {
        Reply(request, {kContextAuthResp, request.at(kMessageId + 1), ContextOf(request) ? kOk : kFailed});
    }

    void Activate(const Bytes& request)
    {
        const Byte cid = request.at(kMessageId + 1);
        CContext* const context = ContextOf(request);
        if (!context) {
            Reply(request, {kContextActivateResp, cid, kFailed, 0, 0, 0, 0});
            return;
        }
        // The first sub-block is the address that the PC asks for.
        Bytes address = Slice(request, kMessageId + 7, 4);
        if (address == Bytes{0, 0, 0, 0})
            address = kDynamicAddress;
        context->active = true;
        context->pipe.reset();
        context->address = address;
        Reply(request, Bytes{kContextActivateResp, cid, kOk, 0, 0, 0, 1} +
                           SubBlock(kPdpAddressInfo, Bytes{0, 4} + address));
    }

    void Modify(const Bytes& request)
    {
        const Byte cid = request.at(kMessageId + 1);
        Reply(request, {kContextModifyResp, cid, ContextOf(request) ? kOk : kFailed, 0, 0, 0, 0});
    }

    void Deactivate(const Bytes& request)
    {
        const Byte cid = request.at(kMessageId + 1);
        CContext* const context = ContextOf(request);
        if (context) {
            if (context->pipe)
                m_packetData->addresses.erase(*context->pipe);
            *context = {};
            m_created.at(cid) = false;
        }
        Reply(request, {kContextDeactivateResp, cid, context ? kOk : kFailed});
    }

    void ContextStatus(const Bytes& request)
    {
        const Byte cid = request.at(kMessageId + 1);
        const CContext* const context = ContextOf(request);
        const Bytes address = context ? AddressOf(*context) : Bytes{};
        if (address.empty()) {
            Reply(request, {kContextStatusResp, cid, kFailed, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
            return;
        }
        Reply(request, Bytes{kContextStatusResp, cid, kOk, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1} +
                           SubBlock(kPdpAddressInfo, Bytes{0, 4} + address));
    }

    void Status(const Bytes& request)
    {
        Bytes cids;
        for (Byte cid = 0; cid < kContexts; ++cid) {
            if (m_created.at(cid))
                cids.push_back(cid);
        }
        Reply(request, Bytes{kStatusResp, m_attached ? kAttached : kDetached, static_cast<Byte>(cids.size()),
                             0, 0, 0, 0, 0, 0, 0, 0, 0, 2} +
                           cids);
    }

    void Attach(const Bytes& request)
    {
        m_attached = true;
        Reply(request, {kAttachResp, kOk, 0, request.at(kMessageId + 1)});
    }

    void Detach(const Bytes& request)
    {
        m_attached = false;
        constexpr Byte kWithoutPowerOff = 1;
        Reply(request, {kDetachResp, kOk, kWithoutPowerOff});
    }

    void Common(const Bytes& request)
    {
        switch (request.at(kSubMessageId)) {
        case kServerVersionReq:
            // Two numbers before and three after the version, then a text of none.
            Reply(request, {kCommonMessage, kServerVersionResp, 0, kMinor, kMajor, 0, 0, 0, 0});
            break;
        case kVersionRequest:
            Reply(request, {kCommonMessage, kVersionResponse, kMajor, kMinor, 0, 0, 0});
            break;
        default:
            Reply(request, ServiceNotIdentified(kCommonMessage, 0));
            break;
        }
    }

    CHealthyPhone& m_phone;
    const std::shared_ptr<CPacketData> m_packetData;
    bool m_attached = true;
    std::array<bool, kContexts> m_created{};
    std::array<CContext, kContexts> m_contexts{};
};

} // namespace

void AddGpdsServer(CHealthyPhone& phone, std::shared_ptr<CPacketData> packetData)
{
    CGpdsServer::AddTo(phone, std::move(packetData));
}

} // namespace Simulator
