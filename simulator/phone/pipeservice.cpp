/*
 * Plays the phone's side of the pipe handshakes and of the PPP negotiation inside a pipe. A
 * request to create, enable or remove a pipe is not answered at once: it becomes a counter-request
 * to the PC, whose response then brings the answer to the first request. Once a pipe with a PPP
 * mode is enabled, the phone opens with LCP, and Data answers the LCP, PAP and IPCP frames that
 * follow. The handlers share one service object, and through the packet data they take in the
 * modes and give out the agreed addresses.
 */
#include "simulator/phone/servers.h"

namespace Simulator {
namespace {

constexpr Byte kOk = 0;

// The pipe service's messages.
constexpr Byte kPipeCreateReq = 0x00;
constexpr Byte kPipeCreateResp = 0x01;
constexpr Byte kPipeRemoveReq = 0x02;
constexpr Byte kPipeRemoveResp = 0x03;
constexpr Byte kPipeEnableReq = 0x06;
constexpr Byte kPipeEnableResp = 0x07;
constexpr Byte kPipeData = 0x20;
constexpr Byte kPepConnectReq = 0x40;
constexpr Byte kPepConnectResp = 0x41;
constexpr Byte kPepDisconnectReq = 0x42;
constexpr Byte kPepDisconnectResp = 0x43;
constexpr Byte kPepEnableReq = 0x46;
constexpr Byte kPepEnableResp = 0x47;
constexpr Byte kPipeCreatedInd = 0x61;
constexpr Byte kPipeEnabledInd = 0x64;

// The handle follows the message id directly, and in a data message the frame follows the handle.
constexpr std::size_t kHandle = kMessageId + 1;
constexpr std::size_t kFrame = kMessageId + 2;

// PPP, as it travels in a pipe: protocol, code, identifier, length, data.
constexpr unsigned kLcp = 0xC021;
constexpr unsigned kPap = 0xC023;
constexpr unsigned kIpcp = 0x8021;
constexpr Byte kConfigureRequest = 1;
constexpr Byte kConfigureAck = 2;
constexpr Byte kConfigureNak = 3;
// So modes 0 and 1 do, and a pipe without a recorded mode does not.
constexpr Byte kPppModeLimit = 2; ///< Modes below it run PPP.
constexpr Byte kIpAddressOption = 3;

const Bytes kLcpRequest{0xC0, 0x21, kConfigureRequest, 1, 0, 8, 1, 4,
                        0x05, 0xDC}; ///< Asks for an MRU of 1500.
const Bytes kPapAck{0xC0, 0x23, kConfigureAck, 1, 0, 5, 0};
const Bytes kPhoneAddress{10, 0, 0, 1};
const Bytes kGivenAddress{10, 0, 0, 2};

class CPipeService
{
public:
    CPipeService(CHealthyPhone& phone, std::shared_ptr<CPacketData> packetData)
        : m_phone(phone), m_packetData(std::move(packetData))
    {}

    static void AddTo(CHealthyPhone& phone, std::shared_ptr<CPacketData> packetData)
    {
        // Each handler holds a copy of this pointer, which keeps the service alive as long as one
        // of them exists. The service refers to the phone without owning it.
        const auto service = std::make_shared<CPipeService>(phone, std::move(packetData));
        for (const auto& [messageId, method] : {std::pair{kPipeCreateReq, &CPipeService::Create},
                                                std::pair{kPepConnectResp, &CPipeService::Connected},
                                                std::pair{kPipeEnableReq, &CPipeService::Enable},
                                                std::pair{kPepEnableResp, &CPipeService::Enabled},
                                                std::pair{kPipeRemoveReq, &CPipeService::Remove},
                                                std::pair{kPepDisconnectResp, &CPipeService::Disconnected},
                                                std::pair{kPipeData, &CPipeService::Data}})
            phone.On(kPipeServer, messageId,
                     [service, method](const Bytes& request) { (*service.*method)(request); });
    }

private:
    /// To the end point on the PC, which does not answer with the request's transaction id.
    void Tell(const Bytes& request, const Bytes& body)
    {
        // Message is left to fill in its default transaction id, 0; only the sender object is
        // taken from the request.
        m_phone.Send(Message(kPipeServer, body, request.at(kSenderObject)));
    }

    void SendFrame(const Bytes& request, const Bytes& frame)
    {
        Tell(request, Bytes{kPipeData, request.at(kHandle)} + frame);
    }

    // The handle is chosen here, the first being 1, and is not stored by pipe: the later steps
    // read it back from the PC's messages.
    void Create(const Bytes& request) { Tell(request, {kPepConnectReq, ++m_lastHandle, kOk}); }

    void Connected(const Bytes& request)
    {
        const Byte handle = request.at(kHandle);
        // The PC has accepted the connection, so the create request can be answered now, before
        // the indication that the pipe exists.
        Tell(request, {kPipeCreateResp, handle, kOk});
        Tell(request, {kPipeCreatedInd, handle});
    }

    void Enable(const Bytes& request) { Tell(request, {kPepEnableReq, request.at(kHandle)}); }

    void Enabled(const Bytes& request)
    {
        const Byte handle = request.at(kHandle);
        Tell(request, {kPipeEnableResp, handle, kOk});
        Tell(request, {kPipeEnabledInd, handle});
        // A lookup with `find` adds no entry for a pipe without a mode, which `[]` would do with
        // mode 0, and that would count as PPP.
        const auto mode = m_packetData->pppModes.find(handle);
        if (mode != m_packetData->pppModes.end() && mode->second < kPppModeLimit)
            SendFrame(request, kLcpRequest);
    }

    // Also for a pipe that it never made.
    void Remove(const Bytes& request) { Tell(request, {kPepDisconnectReq, request.at(kHandle)}); }

    void Disconnected(const Bytes& request)
    {
        const Byte handle = request.at(kHandle);
        // Otherwise a later pipe with the same handle would inherit the mode and be greeted with
        // LCP.
        m_packetData->pppModes.erase(handle);
        Tell(request, {kPipeRemoveResp, handle, kOk});
    }

    void Data(const Bytes& request)
    {
        // Protocol, code and identifier take the first four bytes of a frame; a shorter one is
        // dropped without an answer.
        if (request.size() < kFrame + 4)
            return;
        const unsigned protocol = WordAt(request, kFrame);
        const Byte code = request.at(kFrame + 2);
        const Byte identifier = request.at(kFrame + 3);
        if (protocol == kLcp && code == kConfigureRequest) {
            SendFrame(request, {0xC0, 0x21, kConfigureAck, identifier, 0, 4});
        } else if (protocol == kPap && code == kConfigureRequest) {
            // Any login will do.
            SendFrame(request, kPapAck);
            // With the login accepted, the phone asks for its own address without waiting for the
            // PC's IPCP request. The length 10 is four bytes of header and six of option.
            SendFrame(request,
                      Bytes{0x80, 0x21, kConfigureRequest, 1, 0, 10, kIpAddressOption, 6} + kPhoneAddress);
        } else if (protocol == kIpcp && code == kConfigureRequest) {
            // Two bytes of protocol, four of header and two of option header precede the address,
            // so this expects the address option to come first. Slice throws when the frame ends
            // before it.
            const Bytes asked = Slice(request, kFrame + 8, 4);
            if (asked == Bytes{0, 0, 0, 0}) {
                m_packetData->addresses[request.at(kHandle)] = kGivenAddress;
                SendFrame(request, Bytes{0x80, 0x21, kConfigureNak, identifier, 0, 10, kIpAddressOption, 6} +
                                       kGivenAddress);
            } else {
                m_packetData->addresses[request.at(kHandle)] = asked;
                // An Ack repeats the request from the identifier on, with its length and options;
                // only the code differs.
                SendFrame(request, Bytes{0x80, 0x21, kConfigureAck} + Tail(request, kFrame + 3));
            }
        }
        // Anything else, an Ack of the PC or data, needs no answer.
    }

    CHealthyPhone& m_phone;
    const std::shared_ptr<CPacketData> m_packetData;
    Byte m_lastHandle = 0;
};

} // namespace

void AddPipeService(CHealthyPhone& phone, std::shared_ptr<CPacketData> packetData)
{
    CPipeService::AddTo(phone, std::move(packetData));
}

} // namespace Simulator
