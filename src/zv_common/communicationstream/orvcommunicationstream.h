#pragma once

#include "com/lock.h"
#include "message/messageinterface.h"
#include "zv_common/communicationstream/cmnvrddll.h"
#include "zv_common/communicationstream/heap.h"
#include "zv_common/communicationstream/streamresult.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Orv::Communication {

enum ETimeOutKind : int { kReceiveTimeOut = 0, kSendTimeOut = 1 };

/// What MsgIO compares between a request and its response.
enum ECheck : std::uint8_t { kCheckResource = 1, kCheckTransactionId = 2, kCheckMessageId = 4 };

/// Told of each received message, on a thread of the transport library.
class IStreamReceiver
{
public:
    virtual ~IStreamReceiver() = default;
    virtual void OnReceived(DWORD first, DWORD second, DWORD third, DWORD fourth) noexcept = 0;
};

class CExchange;

/// One registered stream of the transport library. Every method traces itself, reports its own failures and
/// returns kStreamOk or their code.
///
/// A stream serves one exchange at a time, on any thread: each method holds its lock, and a CExchange holds
/// it from its start to its end. The filter, the time-outs and the check list are changed only by an
/// exchange, which puts them back. An exchange that lends the stream out leaves the lock, and the stream then
/// refuses every other exchange until it is taken back.
class CStream
{
public:
    static constexpr DWORD kDefaultTimeOut = 5000;

    // Both throw CHrException, or std::runtime_error for any other failure. The last argument has no effect.
    CStream(IUnknown* connection, const wchar_t* name, DWORD bufferSize, IDLogInterface* log, int reserved);
    CStream(IUnknown* connection, const wchar_t* name, IDLogInterface* log, DWORD bufferSize, int reserved)
        : CStream(connection, name, bufferSize, log, reserved)
    {}
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;
    ~CStream();

    /// Sends once and receives once. A message that is not the answer is not skipped: it fails the request.
    HRESULT MsgIO(CMessageInterface& request, CMessageInterface& response) noexcept;
    HRESULT MsgIO(CMessageInterface& request, CMessageInterface& response, std::uint8_t expectedId) noexcept;

    HRESULT Send(CMessageInterface& message, DWORD* context) noexcept;
    /// With a context word of 0.
    HRESULT Send(CMessageInterface& message) noexcept;
    /// A silent phone gives ZV_E_STREAM_TIMEOUT.
    HRESULT Wait(CMessageInterface& response) noexcept;
    HRESULT CancelSend(DWORD value) noexcept;
    HRESULT ClearBuffer() noexcept;

    HRESULT GetTimeOut(int kind, DWORD* milliseconds) noexcept;
    HRESULT GetCheckList(DWORD* checks) noexcept;
    /// Whether the last message received answers the last one sent.
    bool CheckMessage() const noexcept;

    /// While it is on, messages leave with the stream's own id, and only those addressed to it arrive.
    HRESULT EnableObjectID(bool on) noexcept;
    HRESULT IsObjectIDEnabled(bool* on) noexcept;
    HRESULT ObjectID(std::uint8_t* id) noexcept;

    HRESULT GetUtid(std::uint8_t* id) noexcept;
    HRESULT EnableTimeStamp(bool on) noexcept;
    HRESULT GetRxMessageCount(DWORD* count) noexcept;

    HRESULT SetReceiver(IStreamReceiver* receiver) noexcept;
    HRESULT RemoveReceiver() noexcept;
    /// Kind 1 has the event signalled when a message arrives. Other kinds do nothing.
    HRESULT SetEvent(HANDLE event, int kind) noexcept;

private:
    friend CExchange;

    HRESULT SetTimeOut(int kind, DWORD milliseconds) noexcept;

    HRESULT SetFilter(const DWORD* words, DWORD count) noexcept;
    HRESULT EnableFilter(bool on) noexcept;
    HRESULT ClearFilter() noexcept;
    /// The words of the filter last asked for, or none.
    std::vector<DWORD> GetFilter() const;

    HRESULT SetCheckList(DWORD checks) noexcept;
    /// Adds to the check list; 0 clears it.
    HRESULT SetCheck(DWORD checks) noexcept;

    struct CHeaderBytes
    {
        std::uint8_t resource = 0;
        std::uint8_t transactionId = 0;
        std::uint8_t messageId = 0;
    };

    void Unregister() noexcept;
    void RequirePointer(const void* pointer, Location where = Location::current()) const;
    void RequireHeader(const CMessageInterface& message, ByteView bytes) const;
    std::atomic<DWORD>& TimeOutOf(int kind);
    ByteView Receive() REQUIRES(m_exchangeLock);
    void LogMessage(const char* text, CMessageLogRecord::EDirection direction, ByteView bytes,
                    const CMessageInterface& message) const noexcept;

    IDLogInterface* m_log;
    CCmnVrdDll m_library;
    mutable Com::CCriticalSection m_exchangeLock;
    CHeap m_buffer GUARDED_BY(m_exchangeLock);
    DWORD m_handle = 0; ///< Set once, by the constructor.
    std::atomic<DWORD> m_sendTimeOut = kDefaultTimeOut;
    std::atomic<DWORD> m_receiveTimeOut = kDefaultTimeOut;
    DWORD m_checkList GUARDED_BY(m_exchangeLock) = kCheckResource | kCheckTransactionId;
    CHeaderBytes m_expected GUARDED_BY(m_exchangeLock);
    CHeaderBytes m_received GUARDED_BY(m_exchangeLock);
    std::uint8_t m_objectId GUARDED_BY(m_exchangeLock) = 0;
    bool m_objectIdEnabled GUARDED_BY(m_exchangeLock) = false;
    bool m_timeStampEnabled GUARDED_BY(m_exchangeLock) = false;
    /// The filter that the transport library was last asked for, even if it failed to change: what it holds
    /// then is not known, and an exchange that puts this back asks for it again.
    std::vector<DWORD> m_filter GUARDED_BY(m_exchangeLock);
    /// While the stream is lent out, the code with which an exchange is refused; S_OK otherwise.
    HRESULT m_lentOut GUARDED_BY(m_exchangeLock) = S_OK;
};

} // namespace Orv::Communication
