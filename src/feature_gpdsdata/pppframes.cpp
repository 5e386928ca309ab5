#include "feature_gpdsdata/pppframes.h"

#include <limits>

namespace Ppp {
namespace {

using CFrame = Orv::ServerApi::Pipe::CPppFrame;

/// After the Ack, which a phone has been seen to expect.
constexpr std::size_t kAckTrailerSize = 5;
constexpr std::uint8_t kIpAddressOption = 3;

void AppendWord(Orv::Bytes& bytes, std::size_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value >> 8U));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

Orv::Bytes Frame(std::uint16_t protocol, std::uint8_t code, std::uint8_t identifier)
{
    Orv::Bytes frame;
    AppendWord(frame, protocol);
    frame.push_back(code);
    frame.push_back(identifier);
    return frame;
}

/// Writes the length of the control packet, which is everything after the protocol.
void SetLength(Orv::Bytes& frame)
{
    const std::size_t length = frame.size() - CFrame::kProtocol.GetEnd();
    frame[CFrame::kLength.offset] = static_cast<std::uint8_t>(length >> 8U);
    frame[CFrame::kLength.offset + 1] = static_cast<std::uint8_t>(length);
}

bool AppendCounted(Orv::Bytes& frame, std::wstring_view text)
{
    if (text.size() > std::numeric_limits<std::uint8_t>::max())
        return false;
    frame.push_back(static_cast<std::uint8_t>(text.size()));
    for (const wchar_t character : text)
        frame.push_back(static_cast<std::uint8_t>(character));
    return true;
}

} // namespace

CFrameHeader ReadHeader(Orv::ByteView frame) noexcept
{
    const CFrame view(frame);
    CFrameHeader header;
    if (view.HasProtocol())
        header.protocol = view.GetProtocol();
    header.code = view.GetCode();
    return header;
}

Orv::Bytes LcpConfigureRequest()
{
    Orv::Bytes frame = Frame(kLcp, kConfigureRequest, 1);
    frame.resize(CFrame::kSize);
    SetLength(frame);
    return frame;
}

std::optional<Orv::Bytes> LcpConfigureAck(Orv::ByteView peerFrame)
{
    Orv::Bytes frame;
    AppendWord(frame, kLcp);
    frame.push_back(kConfigureAck);

    const CFrameHeader header = ReadHeader(peerFrame);
    if (header.protocol == kLcp && header.code == kConfigureRequest) {
        const CFrame request(peerFrame);
        if (!request.HasLength())
            return std::nullopt;
        const std::size_t length = request.GetLength();
        // The identifier, the length and the options: the packet after its code.
        const std::size_t start = CFrame::kIdentifier.offset;
        const std::size_t retained = length == 0 ? 0 : length - 1;
        if (start + retained > peerFrame.size() ||
            frame.size() + retained + kAckTrailerSize > kSendBufferSize)
            return std::nullopt;
        const Orv::ByteView repeated = peerFrame.subspan(start, retained);
        frame.insert(frame.end(), repeated.begin(), repeated.end());
    }
    frame.resize(frame.size() + kAckTrailerSize);
    return frame;
}

std::optional<CPapRequest> PapAuthenticateRequest(std::wstring_view username, std::wstring_view password)
{
    CPapRequest request{Frame(kPap, kConfigureRequest, 1), {}};
    request.frame.resize(CFrame::kSize);
    if (!AppendCounted(request.frame, username))
        return std::nullopt;
    request.password = {request.frame.size() + 1, password.size()};
    if (!AppendCounted(request.frame, password))
        return std::nullopt;
    SetLength(request.frame);
    return request;
}

Orv::Bytes IpcpConfigureRequest(const std::array<std::uint8_t, 4>& address)
{
    Orv::Bytes frame = Frame(kIpcp, kConfigureRequest, 2);
    frame.resize(CFrame::kSize);
    frame.push_back(kIpAddressOption);
    frame.push_back(static_cast<std::uint8_t>(2 + address.size()));
    frame.insert(frame.end(), address.begin(), address.end());
    SetLength(frame);
    return frame;
}

Orv::Bytes IpcpConfigureAck()
{
    Orv::Bytes frame = Frame(kIpcp, kConfigureAck, 0);
    frame.resize(CFrame::kSize);
    SetLength(frame);
    return frame;
}

} // namespace Ppp
