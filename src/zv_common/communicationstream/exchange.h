#pragma once

// One exchange with the phone: the stream held, its settings changed and put back, the messages, the refusal
// and the undo of the step. Everything here throws CHrException.

#include "com/threadsafety.h"
#include "message/header.h"
#include "zv_common/communicationstream/orvcommunicationstream.h"
#include "zv_common/diagnostics/exceptions.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace Orv::Communication {

/// Tests of message bytes in the transport library's words, evaluated from left to right.
class CFilter
{
public:
    constexpr CFilter(std::size_t offset, std::uint8_t value) { AddTest(offset, value); }

    static constexpr CFilter ForMessage(std::uint8_t resource, std::uint8_t messageId)
    {
        return CFilter(Header::kResource, resource).And(Header::kMessageId, messageId);
    }

    constexpr CFilter And(std::size_t offset, std::uint8_t value) const
    {
        return Joined(kAnd, offset, value);
    }
    constexpr CFilter Or(std::size_t offset, std::uint8_t value) const { return Joined(kOr, offset, value); }

    /// Sets it until it is cleared, outside an exchange. Only for the users that are not yet exchanges.
    void SetOn(CStream& stream) const;

private:
    friend CExchange;

    static constexpr DWORD kOffset = 0x10000001;
    static constexpr DWORD kValue = 0x10000002;
    static constexpr DWORD kAnd = 0x10000200;
    static constexpr DWORD kOr = 0x10000400;

    constexpr void AddTest(std::size_t offset, std::uint8_t value)
    {
        for (const DWORD word : {kOffset, static_cast<DWORD>(offset), kValue, DWORD{value}})
            m_words.at(m_count++) = word;
    }

    constexpr CFilter Joined(DWORD join, std::size_t offset, std::uint8_t value) const
    {
        CFilter joined = *this;
        joined.m_words.at(joined.m_count++) = join;
        joined.AddTest(offset, value);
        return joined;
    }

    std::array<DWORD, 14> m_words{}; ///< Enough for three tests.
    DWORD m_count = 0;
};

enum class ETimeOutAfter : std::uint8_t {
    kPutBack, ///< The receive time-out before the exchange.
    kStays,   ///< The exchange's own, for the stream's later requests.
};

/// What an exchange sets on its stream while it lasts. What is not given stays as it is.
struct CExchangeSettings
{
    std::optional<CFilter> filter =
        std::nullopt; ///< Only what passes it is received. Cleared when the exchange ends.
    std::optional<DWORD> timeOut = std::nullopt; ///< The receive time-out.
    /// What the receive time-out becomes when the exchange ends. Only to put it back is the earlier one read.
    std::variant<ETimeOutAfter, DWORD> timeOutAfter = ETimeOutAfter::kPutBack;
    std::optional<DWORD> sendTimeOut = std::nullopt; ///< Put back when the exchange ends.
    std::optional<DWORD> checks = std::nullopt;      ///< The check list. Put back when the exchange ends.
};

/// One exchange with the phone, the only way to change a stream's filter, time-outs or check list. It holds
/// the stream's lock from its start to its end, so that no other thread's request comes between its messages
/// or sees its settings. It ends when End is called, or else when it goes out of scope; then it puts the
/// settings back in the reverse order, and a failure to do so is thrown, unless the exchange is already
/// failing.
///
/// The undo given to OnFailure runs once, after the settings are put back, if the exchange ends by an
/// exception or cannot put them back. It runs as a clean-up step: its own failure is logged and replaces
/// neither the exception nor the thread's error information.
class SCOPED_CAPABILITY CExchange
{
public:
    explicit CExchange(CStream& stream, const CExchangeSettings& settings = {},
                       Location where = Location::current()) ACQUIRE(stream.m_exchangeLock);
    /// Keeps the stream alive until the exchange ends.
    explicit CExchange(const std::shared_ptr<CStream>& stream, const CExchangeSettings& settings = {},
                       Location where = Location::current()) ACQUIRE(stream->m_exchangeLock);
    CExchange(const CExchange&) = delete;
    CExchange& operator=(const CExchange&) = delete;
    ~CExchange() noexcept(false) RELEASE();

    void OnFailure(std::function<void()> undo) { m_undo = std::move(undo); }

    /// The stream's MsgIO: clears the receive buffer, sends once and receives once.
    void Ask(CMessageInterface& request, CMessageInterface& response, Location where = Location::current());
    void Send(CMessageInterface& message, Location where = Location::current());
    /// The next message. A silent phone gives ZV_E_STREAM_TIMEOUT.
    void Wait(CMessageInterface& message, Location where = Location::current());

    /// Unless `condition` holds, reports `code` as a refusal of the last request asked, with the server's
    /// name and both messages as its inserts, and throws it. It may follow End.
    void Require(bool condition, HRESULT code, Location where = Location::current());
    [[noreturn]] void Refuse(HRESULT code, Location where = Location::current());

    /// Ends the exchange now.
    void End() RELEASE();

private:
    CExchange(CStream& stream, std::shared_ptr<CStream> owner, Location where) noexcept;
    void Apply(const CExchangeSettings& settings);
    /// The first failure, or kStreamOk. A failing exchange is told nothing, and its error information stays.
    HRESULT PutBack(bool failing) noexcept;
    void Finish(bool failing) RELEASE();

    std::shared_ptr<CStream> m_owner;
    CStream& m_stream;
    Location m_where;
    int m_exceptions;
    bool m_ended = false;
    std::function<void()> m_undo;
    CMessageInterface* m_request = nullptr;
    CMessageInterface* m_response = nullptr;

    // What is to be put back.
    bool m_filterSet = false;
    std::optional<DWORD> m_timeOutAfter;
    std::optional<DWORD> m_earlierSendTimeOut;
    std::optional<DWORD> m_earlierChecks;
};

// The ways of the users that are not yet exchanges. Each holds the stream's lock only for its own call.

/// Leaves the stream without a filter, however the scope is left.
class CScopedFilter
{
public:
    CScopedFilter(CStream& stream, const CFilter& filter);
    CScopedFilter(const CScopedFilter&) = delete;
    CScopedFilter& operator=(const CScopedFilter&) = delete;
    ~CScopedFilter();

    /// Clears the filter now, for a caller who needs to know if that fails.
    void Clear();

private:
    explicit CScopedFilter(CStream& stream) noexcept : m_stream(&stream) {}

    CStream* m_stream;
};

/// Puts the earlier time-out back, however the scope is left.
class CScopedTimeOut
{
public:
    CScopedTimeOut(CStream& stream, DWORD milliseconds, ETimeOutKind kind = kReceiveTimeOut);
    CScopedTimeOut(const CScopedTimeOut&) = delete;
    CScopedTimeOut& operator=(const CScopedTimeOut&) = delete;
    // A destructor has nowhere to tell that the earlier time-out would not go back; the stream logs it.
    ~CScopedTimeOut();

private:
    CStream& m_stream;
    ETimeOutKind m_kind;
    DWORD m_earlier = 0;
};

/// An exchange of one request that receives only what passes `filter`, within `milliseconds` or else the
/// stream's own time-out.
void Exchange(CStream& stream, CMessageInterface& request, CMessageInterface& response, const CFilter& filter,
              std::optional<DWORD> milliseconds = std::nullopt);

/// The settings that their users still change one at a time.
class CUnconvertedSettings
{
public:
    static void ClearFilter(CStream& stream, Location where = Location::current());
    static void EnableFilter(CStream& stream, bool on, Location where = Location::current());
    static void SetCheckList(CStream& stream, DWORD checks, Location where = Location::current());
};

} // namespace Orv::Communication
