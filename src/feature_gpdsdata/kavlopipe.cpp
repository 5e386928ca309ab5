#include "feature_gpdsdata/kavlopipe.h"

#include "texts/gpdsdata_codes.h"
#include "zv_common/communicationstream/bytemessage.h"
#include "zv_common/communicationstream/exchange.h"
#include "zv_common/diagnostics/exceptions.h"

#include <algorithm>
#include <vector>

namespace Orv::Communication {
namespace {

constexpr std::uint8_t kPipeService = 0xD9;
constexpr std::uint8_t kNamingService = 0xDB;

// The pipe service's messages.
constexpr std::uint8_t kPipeCreateReq = 0x00;
constexpr std::uint8_t kPipeCreateResp = 0x01;
constexpr std::uint8_t kPipeRemoveReq = 0x02;
constexpr std::uint8_t kPipeRemoveResp = 0x03;
constexpr std::uint8_t kPipeEnableReq = 0x06;
constexpr std::uint8_t kPipeEnableResp = 0x07;
constexpr std::uint8_t kPipeData = 0x20;
constexpr std::uint8_t kPepConnectReq = 0x40;
constexpr std::uint8_t kPepConnectResp = 0x41;
constexpr std::uint8_t kPepDisconnectReq = 0x42;
constexpr std::uint8_t kPepDisconnectResp = 0x43;
constexpr std::uint8_t kPepEnableReq = 0x46;
constexpr std::uint8_t kPepEnableResp = 0x47;
constexpr std::uint8_t kPipeCreatedInd = 0x61;
constexpr std::uint8_t kPipeEnabledInd = 0x64;

// The naming side's.
constexpr std::uint8_t kOpenReq = 0x05;
constexpr std::uint8_t kOpenResp = 0x06;
constexpr std::uint8_t kCloseReq = 0x07;
constexpr std::uint8_t kCloseResp = 0x08;

constexpr std::uint8_t kOk = 0;
/// The end point on the PC that a close request names.
constexpr std::uint8_t kCloseObject = 0x08;

constexpr std::size_t kHandleByte = Header::kServiceSize;
constexpr std::size_t kResultByte = Header::kServiceSize + 1;

/// Whether the message is long enough to hold `value` at `offset`, and does.
bool Holds(ByteView message, std::size_t offset, std::uint8_t value) noexcept
{
    return offset < message.size() && message[offset] == value;
}

std::uint8_t ByteOf(std::uint32_t value, int shift) noexcept
{
    return static_cast<std::uint8_t>(value >> shift);
}

} // namespace

CKavloPipe::CKavloPipe(std::uint32_t name, StreamSource stream, IDLogInterface* log)
    : m_name(name), m_stream(std::move(stream)), m_log(log)
{}

StreamPtr CKavloPipe::GetStreamAccess()
{
    const CFunctionTrace trace("Orv::Communication::CKavloPipe::GetStreamAccess", m_log);
    return m_stream();
}

template <class Body>
HRESULT CKavloPipe::Guarded(const char* function, Body&& body) noexcept
{
    const CFunctionTrace trace(function, m_log);
    return Attempt(m_log, [&] {
        const StreamPtr stream = m_stream();
        body(*stream);
    });
}

Bytes CKavloPipe::WaitFor(CStream& stream, std::span<const CByteRange> secrets)
{
    CRawMessage message(m_log);
    for (const CByteRange& secret : secrets)
        message.MarkSecret(secret);
    ThrowIfFailed(stream.Wait(message));
    const ByteView bytes = message.View();
    return {bytes.begin(), bytes.end()};
}

void CKavloPipe::SendPipeMessage(CStream& stream, std::uint8_t messageId,
                                 std::initializer_list<std::uint8_t> payload)
{
    CXasMessage message(m_log, kPipeService, messageId, payload);
    ThrowIfFailed(stream.Send(message));
}

HRESULT CKavloPipe::CreateKavloPipe(std::uint8_t peerObject) noexcept
{
    return Guarded("Orv::Communication::CKavloPipe::CreateKavloPipe", [&](CStream& stream) {
        Log(m_log, "Creating pipe");
        std::uint8_t ownObject = 0;
        ThrowIfFailed(stream.ObjectID(&ownObject));
        // Each end is named by its device, as in the header, and its object.
        SendPipeMessage(stream, kPipeCreateReq,
                        {0, 0, Header::kPhoneDevice, peerObject, 4, 0, Header::kPcDevice, ownObject, 0, 0});
        Log(m_log, "Pipe created succesfully");
    });
}

HRESULT CKavloPipe::ConnectKavloPipe() noexcept
{
    return Guarded("Orv::Communication::CKavloPipe::ConnectKavloPipe", [&](CStream& stream) {
        Log(m_log, "Connecting pipe");

        Log(m_log, "Wait KVS_PEP_CONNECT_REQ");
        const Bytes connect = WaitFor(stream);
        ThrowUnhandledIfFalse(Holds(connect, Header::kMessageId, kPepConnectReq) &&
                                  Holds(connect, kResultByte, kOk),
                              ZV_E_PIPE_CONNECT);
        m_pipeHandle = connect[kHandleByte];

        Log(m_log, "Send KVS_PEP_CONNECT_RESP");
        SendPipeMessage(stream, kPepConnectResp, {m_pipeHandle, kOk});

        Log(m_log, "Wait KVS_PIPE_CREATE_RESP");
        const Bytes created = WaitFor(stream);
        ThrowUnhandledIfFalse(Holds(created, Header::kMessageId, kPipeCreateResp) &&
                                  Holds(created, kHandleByte, m_pipeHandle) &&
                                  Holds(created, kResultByte, kOk),
                              ZV_E_PIPE_CONNECT);

        Log(m_log, "Wait KVS_PIPE_CREATED_IND");
        ThrowUnhandledIfFalse(Holds(WaitFor(stream), Header::kMessageId, kPipeCreatedInd), ZV_E_PIPE_CONNECT);
        Log(m_log, "Pipe # ", int{m_pipeHandle}, "connected succesfully");
    });
}

HRESULT CKavloPipe::EnableKavloPipe() noexcept
{
    return Guarded("Orv::Communication::CKavloPipe::EnableKavloPipe", [&](CStream& stream) {
        Log(m_log, "Enabling pipe");

        Log(m_log, "Send KVS_PIPE_ENABLE_REQ");
        SendPipeMessage(stream, kPipeEnableReq, {m_pipeHandle, 0});

        Log(m_log, "Wait KVS_PEP_ENABLE_REQ");
        ThrowUnhandledIfFalse(Holds(WaitFor(stream), Header::kMessageId, kPepEnableReq), ZV_E_PIPE_ENABLE);

        Log(m_log, "Send KVS_PEP_ENABLE_RESP");
        SendPipeMessage(stream, kPepEnableResp, {m_pipeHandle, kOk});

        Log(m_log, "Wait KVS_PIPE_ENABLE_RESP");
        const Bytes enabled = WaitFor(stream);
        ThrowUnhandledIfFalse(Holds(enabled, Header::kMessageId, kPipeEnableResp) &&
                                  Holds(enabled, kResultByte, kOk),
                              ZV_E_PIPE_ENABLE);

        const Bytes indication = WaitFor(stream);
        ThrowUnhandledIfFalse(Holds(indication, Header::kMessageId, kPipeEnabledInd) &&
                                  Holds(indication, kHandleByte, m_pipeHandle),
                              ZV_E_PIPE_ENABLE);

        CFilter::ForMessage(kPipeService, kPipeData).SetOn(stream);
        Log(m_log, "Pipe # ", int{m_pipeHandle}, "enabled succesfully");
    });
}

HRESULT CKavloPipe::RemoveKavloPipe() noexcept
{
    return Guarded("Orv::Communication::CKavloPipe::RemoveKavloPipe", [&](CStream& stream) {
        Log(m_log, "Closing pipe # ", int{m_pipeHandle});

        CUnconvertedSettings::ClearFilter(stream);
        CFilter::ForMessage(kPipeService, kPepDisconnectReq).SetOn(stream);
        Log(m_log, "Send KVS_PIPE_REMOVE_REQ");
        SendPipeMessage(stream, kPipeRemoveReq, {m_pipeHandle});

        Log(m_log, "Wait KVS_PEP_DISCONNECT_REQ");
        const Bytes disconnect = WaitFor(stream);
        ThrowUnhandledIfFalse(Holds(disconnect, Header::kMessageId, kPepDisconnectReq) &&
                                  Holds(disconnect, kHandleByte, m_pipeHandle),
                              ZV_E_PIPE_CONNECT);

        CUnconvertedSettings::ClearFilter(stream);
        CFilter::ForMessage(kPipeService, kPipeRemoveResp).SetOn(stream);
        Log(m_log, "Send KVS_PEP_DISCONNECT_RESP");
        SendPipeMessage(stream, kPepDisconnectResp, {m_pipeHandle, kOk});

        Log(m_log, "Wait KVS_PIPE_REMOVE_RESP");
        const Bytes removed = WaitFor(stream);
        ThrowUnhandledIfFalse(Holds(removed, Header::kMessageId, kPipeRemoveResp) &&
                                  Holds(removed, kHandleByte, m_pipeHandle) &&
                                  Holds(removed, kResultByte, kOk),
                              ZV_E_PIPE_CONNECT);

        Log(m_log, "Pipe # ", int{m_pipeHandle}, " closed succesfully");
        CUnconvertedSettings::ClearFilter(stream);
        m_pipeHandle = kNoPipe;
    });
}

HRESULT CKavloPipe::SendData(ByteView bytes, std::span<const CByteRange> secrets) noexcept
{
    return Guarded("Orv::Communication::CKavloPipe::SendData", [&](CStream& stream) {
        CXasMessage message(m_log, kPipeService, kPipeData, {m_pipeHandle});
        const std::size_t start = message.GetSize();
        message.Append(bytes);
        for (const auto& [offset, size] : secrets)
            message.MarkSecret({start + offset, size});
        ThrowIfFailed(stream.Send(message));
    });
}

void CKavloPipe::CopyPayload(ByteView message, std::span<std::uint8_t> buffer, std::size_t& length)
{
    const ByteView payload =
        message.size() > Header::kServiceSize ? message.subspan(Header::kServiceSize) : ByteView{};
    length = payload.size();
    ThrowUnhandledIfFalse(payload.size() < buffer.size(), ZV_E_PIPE_BUFFER_TOO_SMALL);
    std::ranges::copy(payload, buffer.begin());
}

HRESULT CKavloPipe::ReceiveData(std::span<std::uint8_t> buffer, std::size_t& length,
                                std::span<const CByteRange> secrets) noexcept
{
    return Guarded("Orv::Communication::CKavloPipe::ReceiveData", [&](CStream& stream) {
        // The caller's ranges count from the first byte after the pipe handle.
        std::vector<CByteRange> shifted;
        for (const auto& [offset, size] : secrets)
            shifted.push_back({kHandleByte + 1 + offset, size});
        CopyPayload(WaitFor(stream, shifted), buffer, length);
    });
}

HRESULT CKavloPipe::SendAndReceive(ByteView bytes, std::span<std::uint8_t> buffer,
                                   std::size_t& length) noexcept
{
    return Guarded("Orv::Communication::CKavloPipe::SendAndReceive", [&](CStream& stream) {
        CXasMessage request(m_log, kPipeService, kPipeData,
                            {m_pipeHandle, static_cast<std::uint8_t>(bytes.size())});
        request.Append(bytes);
        CXasMessage response(m_log);
        ThrowIfFailed(stream.MsgIO(request, response));
        CopyPayload(response.View(), buffer, length);
    });
}

HRESULT CKavloPipe::OpenKavloPipe() noexcept
{
    return Guarded("Orv::Communication::CKavloPipe::OpenKavloPipe", [&](CStream& stream) {
        CUnconvertedSettings::SetCheckList(stream, kCheckResource);
        std::uint8_t ownObject = 0;
        ThrowIfFailed(stream.ObjectID(&ownObject));

        CXasMessage request(m_log, kNamingService, kOpenReq,
                            {0, 0, ByteOf(m_name, 24), ByteOf(m_name, 16), ByteOf(m_name, 8),
                             ByteOf(m_name, 0), Header::kPcDevice, ownObject, 0});
        CRawMessage response(m_log);
        ThrowIfFailed(stream.MsgIO(request, response));
        ThrowUnhandledIfFalse(Holds(response.View(), Header::kMessageId, kOpenResp) &&
                                  Holds(response.View(), kHandleByte, kOk),
                              ZV_E_PIPE_OPEN);

        const Bytes connect = WaitFor(stream);
        ThrowUnhandledIfFalse(Holds(connect, Header::kMessageId, kPepConnectReq) &&
                                  connect.size() > kHandleByte,
                              ZV_E_PIPE_OPEN);
        m_pipeHandle = connect[kHandleByte];

        CFilter::ForMessage(kPipeService, kPipeData).SetOn(stream);
        CUnconvertedSettings::EnableFilter(stream, true);
        SendPipeMessage(stream, kPepConnectResp, {m_pipeHandle, kOk});
    });
}

HRESULT CKavloPipe::CloseKavloPipe() noexcept
{
    return Guarded("Orv::Communication::CKavloPipe::CloseKavloPipe", [&](CStream& stream) {
        CUnconvertedSettings::ClearFilter(stream);
        CFilter(Header::kResource, kNamingService)
            .And(Header::kMessageId, kCloseResp)
            .Or(Header::kMessageId, kPepDisconnectReq)
            .SetOn(stream);

        CXasMessage request(m_log, kNamingService, kCloseReq,
                            {0, 0, ByteOf(m_name, 24), ByteOf(m_name, 16), ByteOf(m_name, 8),
                             ByteOf(m_name, 0), Header::kPcDevice, kCloseObject, 0});
        CRawMessage response(m_log);
        ThrowIfFailed(stream.MsgIO(request, response));
        ThrowUnhandledIfFalse(Holds(response.View(), Header::kMessageId, kCloseResp) &&
                                  Holds(response.View(), kHandleByte, kOk),
                              ZV_E_PIPE_CONNECT);

        ThrowUnhandledIfFalse(Holds(WaitFor(stream), Header::kMessageId, kPepDisconnectReq),
                              ZV_E_PIPE_CONNECT);

        CUnconvertedSettings::ClearFilter(stream);
        SendPipeMessage(stream, kPepDisconnectResp, {m_pipeHandle, kOk});
        m_pipeHandle = kNoPipe;
    });
}

} // namespace Orv::Communication
