// The socket server's requests for one socket. A connected socket echoes what it is sent: a receive brings
// back the bytes that were sent before it, oldest first.

#include "simulator/phone/servers.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <utility>

namespace Simulator {
namespace {

// Requests and their responses.
constexpr Byte kBind = 0x00;
constexpr Byte kClose = 0x03;
constexpr Byte kConnect = 0x06;
constexpr Byte kGetOption = 0x0F;
constexpr Byte kReceive = 0x15;
constexpr Byte kSend = 0x18;
constexpr Byte kSetOption = 0x1B;
constexpr Byte kListen = 0x2C;
constexpr Byte kAccept = 0x73;

constexpr Byte kOk = 0;
constexpr Byte kNotConnected = 7;
constexpr Byte kStringReceive = 2;
constexpr Byte kStreamReceive = 4;
constexpr Byte kLastOfBatch = 1;
/// The first descriptor that an accepted connection gets.
constexpr Byte kFirstAccepted = 0x40;

/// Where most requests have the socket; the others have their first field there.
constexpr std::size_t kDescriptor = kMessageId + 1;

/// A peer that drops what it is sent, so that long transfers leave nothing behind.
constexpr unsigned kDiscardPort = 9;
/// A peer that sends the printable characters, ' ' to '~' over and over, as many as the phone's
/// generatedBytes says, and then no more.
constexpr unsigned kCharacterGeneratorPort = 19;

struct CSocket
{
    bool connected = false;
    bool discards = false;
    std::deque<Byte> echo;
    bool generates = false;
    std::size_t toGenerate = 0;
    std::size_t generated = 0;
    std::map<std::pair<unsigned, unsigned>, Bytes> options; ///< By level and name: the value's four bytes.

    std::size_t Available() const { return generates ? toGenerate - generated : echo.size(); }

    Bytes Take(std::size_t size)
    {
        constexpr Byte kFirst = ' ';
        constexpr Byte kCount = '~' - ' ' + 1;
        Bytes taken(size);
        if (generates) {
            for (Byte& value : taken)
                value = static_cast<Byte>(kFirst + generated++ % kCount);
        } else {
            const auto end = echo.begin() + static_cast<std::ptrdiff_t>(size);
            std::copy(echo.begin(), end, taken.begin());
            echo.erase(echo.begin(), end);
        }
        return taken;
    }
};

class CSocketServer
{
public:
    explicit CSocketServer(CHealthyPhone& phone) : m_phone(phone) {}

    void Bind(const Bytes& request) { m_phone.Reply(request, {kBind + 1, kOk, 0}); }

    void Connect(const Bytes& request)
    {
        // After the descriptor, a fill byte and the address's family and length.
        constexpr std::size_t kPort = kDescriptor + 4;
        CSocket& socket = m_sockets[request.at(kDescriptor)];
        socket.connected = true;
        socket.discards = WordAt(request, kPort) == kDiscardPort;
        socket.generates = WordAt(request, kPort) == kCharacterGeneratorPort;
        socket.toGenerate = m_phone.generatedBytes;
        socket.generated = 0;
        m_phone.Reply(request, {kConnect + 1, kOk, 0});
    }

    void Listen(const Bytes& request)
    {
        m_phone.Reply(request, {kListen + 1, kOk, request.at(kDescriptor), 0});
    }

    void Accept(const Bytes& request)
    {
        const Byte accepted = m_nextAccepted++;
        m_sockets[accepted].connected = true;
        // The peer: 10.0.0.1, port 5001.
        const Bytes peer = Bytes{4, 6, 0x13, 0x89, 10, 0, 0, 1} + Bytes(12, 0);
        m_phone.Reply(request, Bytes{kAccept + 1, kOk, request.at(kDescriptor), accepted, 0, 0, 0} + peer);
    }

    void Send(const Bytes& request)
    {
        const Byte descriptor = request.at(kDescriptor);
        const Bytes data = Tail(request, kDescriptor + 6);
        if (data.size() != WordAt(request, kDescriptor + 4))
            throw std::out_of_range("The send request counts its data wrongly");
        CSocket& socket = m_sockets[descriptor];
        if (!socket.connected) {
            m_phone.Reply(request, {kSend + 1, kNotConnected, descriptor, 0, 0, 0, 0, 0, 0});
            return;
        }
        if (!socket.discards)
            socket.echo.insert(socket.echo.end(), data.begin(), data.end());
        m_phone.Reply(request, Bytes{kSend + 1, kOk, descriptor, 0, 0, 0, 0} + Word(data.size()));
    }

    /// A string takes one response; a file on a stream socket one batch of the chunk size, and on a datagram
    /// socket everything. An empty response says that nothing is left.
    void Receive(const Bytes& request)
    {
        const Byte descriptor = request.at(kDescriptor);
        const Byte type = request.at(kDescriptor + 1);
        const std::size_t chunk = WordAt(request, kDescriptor + 2);
        const std::size_t most = WordAt(request, kDescriptor + 4);
        CSocket& socket = m_sockets[descriptor];

        if (type == kStringReceive) {
            Respond(request, socket, std::min(most, socket.Available()), 0);
            return;
        }
        std::size_t left = type == kStreamReceive ? std::min(chunk, socket.Available()) : socket.Available();
        const bool ends = type != kStreamReceive && left > 0;
        do {
            const std::size_t part = std::min(most, left);
            left -= part;
            const bool isLast = type == kStreamReceive && left == 0 && part > 0;
            Respond(request, socket, part, isLast ? kLastOfBatch : 0);
        } while (left > 0);
        if (ends)
            Respond(request, socket, 0, 0);
    }

    void SetOption(const Bytes& request)
    {
        const auto key = std::pair{WordAt(request, kDescriptor), WordAt(request, kDescriptor + 2)};
        m_sockets[request.at(kDescriptor + 4)].options[key] = Slice(request, kDescriptor + 6, 4);
        m_phone.Reply(request, {kSetOption + 1, kOk, 0});
    }

    void GetOption(const Bytes& request)
    {
        const auto key = std::pair{WordAt(request, kDescriptor + 2), WordAt(request, kDescriptor + 4)};
        const auto& options = m_sockets[request.at(kDescriptor)].options;
        const auto found = options.find(key);
        const Bytes value = found == options.end() ? Bytes(4, 0) : found->second;
        m_phone.Reply(request, Bytes{kGetOption + 1, 0, kOk} + Word(key.first) + Word(key.second) + value);
    }

    void Close(const Bytes& request)
    {
        m_sockets.erase(request.at(kDescriptor));
        m_phone.Reply(request, {kClose + 1, kOk, request.at(kDescriptor)});
    }

private:
    void Respond(const Bytes& request, CSocket& socket, std::size_t size, Byte field4)
    {
        const Bytes data = socket.Take(size);
        const Byte type = request.at(kDescriptor + 1);
        m_phone.Reply(request,
                      Bytes{kReceive + 1, request.at(kDescriptor), kOk, type, field4} + Word(size) + data);
    }

    CHealthyPhone& m_phone;
    std::map<Byte, CSocket> m_sockets;
    Byte m_nextAccepted = kFirstAccepted;
};

} // namespace

void AddSocketServer(CHealthyPhone& phone)
{
    const auto server = std::make_shared<CSocketServer>(phone);
    const auto on = [&](Byte messageId, void (CSocketServer::*handler)(const Bytes&)) {
        phone.On(kSocketServer, messageId,
                 [server, handler](const Bytes& request) { (*server.*handler)(request); });
    };
    on(kBind, &CSocketServer::Bind);
    on(kConnect, &CSocketServer::Connect);
    on(kListen, &CSocketServer::Listen);
    on(kAccept, &CSocketServer::Accept);
    on(kSend, &CSocketServer::Send);
    on(kReceive, &CSocketServer::Receive);
    on(kSetOption, &CSocketServer::SetOption);
    on(kGetOption, &CSocketServer::GetOption);
    on(kClose, &CSocketServer::Close);
}

} // namespace Simulator
