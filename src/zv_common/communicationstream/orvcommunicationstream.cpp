#include "zv_common/communicationstream/orvcommunicationstream.h"

#include "com/errorinfo.h"
#include "message/header.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace Orv::Communication {
namespace {

// What these mean is the transport library's own affair.
constexpr DWORD kRegisterMode = 9;
constexpr DWORD kSendMode = 1;
constexpr DWORD kReceivedCallbackKind = 1;

constexpr int kMessageArrivedEvent = 1;
constexpr DWORD kTimeStampSize = 8;

/// The library writes two words in the machine's order, the high one first.
std::uint64_t ReadTimeStamp(ByteView bytes)
{
    std::array<std::uint32_t, 2> words{};
    std::memcpy(words.data(), Slice(bytes, 0, kTimeStampSize).data(), kTimeStampSize);
    return std::uint64_t{words[0]} << 32 | words[1];
}

void WINAPI ForwardToReceiver(DWORD first, DWORD second, DWORD third, DWORD fourth, void* receiver)
{
    static_cast<IStreamReceiver*>(receiver)->OnReceived(first, second, third, fourth);
}

} // namespace

CStream::CStream(IUnknown* connection, const wchar_t* name, DWORD bufferSize, IDLogInterface* log,
                 int /*reserved*/)
try : m_log(log), m_library(log), m_buffer(bufferSize, log) {
    const CFunctionTrace trace("Orv::Communication::CStream::CStream", m_log);
    ThrowIfFailed(m_library.Initialize());
    ThrowIfFailed(m_library.VRDRegister(connection, &m_handle, name, kRegisterMode));
    if (const HRESULT result = EnableObjectID(true); FAILED(result)) {
        Unregister();
        ThrowIfFailed(result);
    }
} catch (const CHrException&) {
    throw;
} catch (const std::exception& exception) {
    throw std::runtime_error(exception.what());
}

CStream::~CStream()
{
    const CFunctionTrace trace("Orv::Communication::CStream::~CStream", m_log);
    Unregister();
}

void CStream::Unregister() noexcept
{
    // A stream that a connection event has dropped ends with its last request, which may have failed.
    const Com::CPreservedError requestsError;
    for (const auto release : {m_library.VRDReleaseObjectID, m_library.VRDUnregister}) {
        try {
            release(m_handle);
        } catch (...) {
            // The stream is gone either way.
        }
    }
}

void CStream::RequirePointer(const void* pointer, Location where) const
{
    if (!pointer)
        ThrowStreamError(m_log, ZV_E_STREAM_NULL_POINTER, {}, where);
}

void CStream::RequireHeader(const CMessageInterface& message, ByteView bytes) const
{
    const int type = message.GetType();
    if ((type == kLinkMessage && bytes.size() < Header::kLinkSize) ||
        (type == kServiceMessage && bytes.size() < Header::kServiceSize))
        ThrowStreamError(m_log, ZV_E_STREAM_NO_PAYLOAD);
}

void CStream::LogMessage(const char* text, CMessageLogRecord::EDirection direction, ByteView bytes,
                         const CMessageInterface& message) const noexcept
{
    Bytes masked;
    WriteRecord(m_log, kTrafficLevel, [&] {
        if (!message.GetSecrets().empty()) {
            masked = WithoutSecrets(bytes, message.GetSecrets());
            bytes = masked;
        }
        return CMessageLogRecord(bytes.data(), static_cast<int>(bytes.size()), text, direction);
    });
}

HRESULT CStream::MsgIO(CMessageInterface& request, CMessageInterface& response) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::MsgIO", m_log, [&] {
        const CScopedLock lock(m_exchangeLock);
        ThrowIfFailed(ClearBuffer());
        ThrowIfFailed(Send(request));
        ThrowIfFailed(Wait(response));
        if (m_checkList != 0 && response.GetType() != kRawMessage && !CheckMessage())
            ThrowStreamError(m_log, ZV_E_STREAM_WRONG_RESPONSE);
    });
}

HRESULT CStream::MsgIO(CMessageInterface& request, CMessageInterface& response,
                       std::uint8_t expectedId) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::MsgIO", m_log, [&] {
        const CScopedLock lock(m_exchangeLock);
        m_checkList |= kCheckMessageId;
        m_expected.messageId = expectedId;
        const HRESULT result = MsgIO(request, response);
        m_checkList &= ~DWORD{kCheckMessageId};
        ThrowIfFailed(result);
    });
}

HRESULT CStream::Send(CMessageInterface& message) noexcept
{
    DWORD context = 0;
    return Send(message, &context);
}

HRESULT CStream::Send(CMessageInterface& message, DWORD* context) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::Send", m_log, [&] {
        const CScopedLock lock(m_exchangeLock);
        const BytesPtr data = message.GetData();
        Bytes& bytes = *data;
        RequireHeader(message, bytes);

        int type = message.GetType();
        if (type == kServiceMessage) {
            ThrowIfFailed(m_library.VRDGetUTID(&m_expected.transactionId));
            bytes[Header::kTransactionId] = m_expected.transactionId;
            type = kLinkMessage;
        }
        if (type == kLinkMessage) {
            m_expected.resource = bytes[Header::kResource];
            if (m_objectIdEnabled)
                bytes[Header::kSenderObject] = m_objectId;
        }

        ThrowIfFailed(m_library.VRDSend(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), type,
                                        kSendMode, m_sendTimeOut, nullptr, nullptr, nullptr, context));
        LogMessage("Message sent", CMessageLogRecord::kSent, bytes, message);
    });
}

/// The next message, followed by its time stamp when those are on.
ByteView CStream::Receive()
{
    DWORD length = 0;
    std::array<DWORD, 2> unused{};
    ThrowIfFailed(m_library.VRDReceive(m_handle, &m_buffer.GetPointer(), &m_buffer.GetSize(), &length,
                                       &unused[0], &unused[1], m_receiveTimeOut, nullptr, nullptr, nullptr));

    const std::uint64_t size = std::uint64_t{length} + (m_timeStampEnabled ? kTimeStampSize : 0);
    if (size > m_buffer.GetSize())
        ThrowStreamError(m_log, ZV_E_STREAM_BUFFER_TOO_SMALL);
    return {m_buffer.GetPointer(), static_cast<std::size_t>(size)};
}

HRESULT CStream::Wait(CMessageInterface& response) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::Wait", m_log, [&] {
        const CScopedLock lock(m_exchangeLock);
        ByteView bytes = Receive();
        if (m_timeStampEnabled) {
            response.SetTimeStamp(ReadTimeStamp(bytes.last(kTimeStampSize)));
            bytes = bytes.first(bytes.size() - kTimeStampSize);
        }
        LogMessage("Message received", CMessageLogRecord::kReceived, bytes, response);
        RequireHeader(response, bytes);

        if (response.GetType() != kRawMessage)
            m_received.resource = bytes[Header::kResource];
        if (response.GetType() == kServiceMessage) {
            m_received.transactionId = bytes[Header::kTransactionId];
            m_received.messageId = bytes[Header::kMessageId];
        }
        response.SetData(bytes);
    });
}

HRESULT CStream::CancelSend(DWORD value) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::CancelSend", m_log,
                            [&] { ThrowIfFailed(m_library.VRDCancelSend(m_handle, value)); });
}

HRESULT CStream::ClearBuffer() noexcept
{
    return GuardedTransport("Orv::Communication::CStream::ClearBuffer", m_log, [&] {
        const CScopedLock lock(m_exchangeLock);
        m_buffer.Clear();
        ThrowIfFailed(m_library.VRDClearBuffer(m_handle));
    });
}

std::atomic<DWORD>& CStream::TimeOutOf(int kind)
{
    if (kind != kReceiveTimeOut && kind != kSendTimeOut)
        ThrowStreamError(m_log, ZV_E_STREAM_TIMEOUT_KIND);
    return kind == kReceiveTimeOut ? m_receiveTimeOut : m_sendTimeOut;
}

HRESULT CStream::SetTimeOut(int kind, DWORD milliseconds) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::SetTimeOut", m_log,
                            [&] { TimeOutOf(kind) = milliseconds; });
}

HRESULT CStream::GetTimeOut(int kind, DWORD* milliseconds) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::GetTimeOut", m_log, [&] {
        RequirePointer(milliseconds);
        *milliseconds = TimeOutOf(kind);
    });
}

HRESULT CStream::SetFilter(const DWORD* words, DWORD count) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::SetFilter", m_log, [&] {
        const CScopedLock lock(m_exchangeLock);
        m_filter.assign(words, words + count);
        ThrowIfFailed(m_library.VRDDefineFilter(m_handle, words, count));
    });
}

HRESULT CStream::EnableFilter(bool on) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::EnableFilter", m_log,
                            [&] { ThrowIfFailed(m_library.VRDEnableUserFilter(m_handle, on)); });
}

HRESULT CStream::ClearFilter() noexcept
{
    return GuardedTransport("Orv::Communication::CStream::ClearFilter", m_log, [&] {
        const CScopedLock lock(m_exchangeLock);
        m_filter.clear();
        ThrowIfFailed(m_library.VRDClearFilter(m_handle));
    });
}

std::vector<DWORD> CStream::GetFilter() const
{
    const CScopedLock lock(m_exchangeLock);
    return m_filter;
}

HRESULT CStream::SetCheckList(DWORD checks) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::SetCheckList", m_log, [&] {
        const CScopedLock lock(m_exchangeLock);
        m_checkList = checks;
    });
}

HRESULT CStream::SetCheck(DWORD checks) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::SetCheck", m_log, [&] {
        const CScopedLock lock(m_exchangeLock);
        m_checkList = checks == 0 ? 0 : m_checkList | checks;
    });
}

HRESULT CStream::GetCheckList(DWORD* checks) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::GetCheckList", m_log, [&] {
        RequirePointer(checks);
        const CScopedLock lock(m_exchangeLock);
        *checks = m_checkList;
    });
}

bool CStream::CheckMessage() const noexcept
{
    const CFunctionTrace trace("Orv::Communication::CStream::CheckMessage", m_log);
    const CScopedLock lock(m_exchangeLock);
    const auto passes = [&, checks = m_checkList, expected = m_expected,
                         received = m_received](ECheck check, std::uint8_t CHeaderBytes::* field) {
        return (checks & check) == 0 || expected.*field == received.*field;
    };
    return passes(kCheckResource, &CHeaderBytes::resource) &&
           passes(kCheckTransactionId, &CHeaderBytes::transactionId) &&
           passes(kCheckMessageId, &CHeaderBytes::messageId);
}

HRESULT CStream::EnableObjectID(bool on) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::EnableObjectID", m_log, [&] {
        const CScopedLock lock(m_exchangeLock);
        if (m_objectId == 0)
            ThrowIfFailed(m_library.VRDGetObjectID(m_handle, &m_objectId));
        m_objectIdEnabled = on;
        ThrowIfFailed(m_library.VRDEnableObjectIDFilter(m_handle, on));
    });
}

HRESULT CStream::IsObjectIDEnabled(bool* on) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::IsObjectIDEnabled", m_log, [&] {
        RequirePointer(on);
        const CScopedLock lock(m_exchangeLock);
        *on = m_objectIdEnabled;
    });
}

HRESULT CStream::ObjectID(std::uint8_t* id) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::ObjectID", m_log, [&] {
        RequirePointer(id);
        const CScopedLock lock(m_exchangeLock);
        *id = m_objectId;
    });
}

HRESULT CStream::GetUtid(std::uint8_t* id) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::GetUtid", m_log, [&] {
        RequirePointer(id);
        // The library's status is not looked at: this has always succeeded for any place to write the id to.
        m_library.VRDGetUTID(id);
    });
}

HRESULT CStream::EnableTimeStamp(bool on) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::EnableTimeStamp", m_log, [&] {
        const CScopedLock lock(m_exchangeLock);
        if (on == m_timeStampEnabled)
            return;
        if (!m_library.VRDEnableTimeStamp)
            ThrowStreamError(m_log, ZV_E_STREAM_LIBRARY_TOO_OLD);

        m_buffer.Reallocate(on ? m_buffer.GetSize() + kTimeStampSize : m_buffer.GetSize() - kTimeStampSize);
        m_timeStampEnabled = on;
        // The library's status is not looked at: the buffer and the flag follow what was asked, as they
        // always have.
        m_library.VRDEnableTimeStamp(m_handle, on);
    });
}

HRESULT CStream::GetRxMessageCount(DWORD* count) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::GetRxMessageCount", m_log, [&] {
        if (!m_library.VRDGetRxMessageCount)
            ThrowStreamError(m_log, ZV_E_STREAM_LIBRARY_TOO_OLD);
        RequirePointer(count);
        ThrowIfFailed(m_library.VRDGetRxMessageCount(m_handle, count));
    });
}

HRESULT CStream::SetReceiver(IStreamReceiver* receiver) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::SetReceiver", m_log, [&] {
        RequirePointer(receiver);
        ThrowIfFailed(m_library.VRDSetOnReceivedCallBack(m_handle, &ForwardToReceiver, receiver));
    });
}

HRESULT CStream::RemoveReceiver() noexcept
{
    // The library's status is not looked at: the receiver counts as taken off whatever it answers.
    return GuardedTransport("Orv::Communication::CStream::RemoveReceiver", m_log,
                            [&] { m_library.VRDReleaseCallBack(m_handle, kReceivedCallbackKind); });
}

HRESULT CStream::SetEvent(HANDLE event, int kind) noexcept
{
    return GuardedTransport("Orv::Communication::CStream::SetEvent", m_log, [&] {
        if (kind == kMessageArrivedEvent) {
            ThrowIfFailed(m_library.VRDReceive(m_handle, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                               event, nullptr, nullptr));
        }
    });
}

} // namespace Orv::Communication
