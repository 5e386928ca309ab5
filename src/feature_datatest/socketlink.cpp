#include "feature_datatest/socketlink.h"

namespace SocketLink {

void LogSocketRequest(IDLogInterface* log, const CSocketRequest& socket) noexcept
{
    // The labels follow the client's numbers, which are those of the other protocol.
    if (socket.protocol == kDatagramProtocol)
        Orv::Log(log, "Protocol: UDP");
    else if (socket.protocol == kStreamProtocol)
        Orv::Log(log, "Protocol: TCP");
    else
        Orv::Log(log, "Protocol: ", socket.protocol);

    if (socket.addressFamily == kIpv4)
        Orv::Log(log, "Address family: Ipv4");
    else if (socket.addressFamily == kIpv6)
        Orv::Log(log, "Address family: Ipv6");
    else
        Orv::Log(log, "Address family: ", socket.addressFamily);
}

void CheckSocketRequest(const CSocketRequest& socket, IPhoneSocket** out, HRESULT nullPointerCode,
                        Orv::Location where)
{
    Orv::ThrowUnhandledIfFalse(socket.protocol == kStreamProtocol || socket.protocol == kDatagramProtocol,
                               ZV_E_SOCKET_BAD_VALUE, where);
    Orv::ThrowUnhandledIfFalse(socket.addressFamily == kIpv4 || socket.addressFamily == kIpv6,
                               ZV_E_SOCKET_BAD_VALUE, where);
    // Checked before the request, since a socket reserved for nobody would stay reserved in the phone.
    Orv::ThrowUnhandledIfFalse(out != nullptr, nullPointerCode, where);
}

Sckt::CSocketReq MakeSocketRequest(const CSocketRequest& socket)
{
    constexpr std::uint8_t kStreamSocket = 1;
    constexpr std::uint8_t kDatagramSocket = 2;
    constexpr std::uint8_t kTcp = 6;
    constexpr std::uint8_t kUdp = 17;

    const bool stream = socket.protocol == kStreamProtocol;
    Sckt::CSocketReq request;
    request.SetAddressFamily(static_cast<std::uint32_t>(socket.addressFamily));
    request.SetSocketType(stream ? kStreamSocket : kDatagramSocket);
    request.SetProtocol(stream ? kTcp : kUdp);
    request.SetLinkId(socket.linkId);
    return request;
}

} // namespace SocketLink
