#pragma once

// One exchange with the phone: the stream held, its settings changed and put back, the messages, the refusal
// and the undo of the step. Everything here throws CHrException; a refusal, CReportedFailure.

#include "com/threadsafety.h"
#include "message/header.h"
#include "zv_common/communicationstream/orvcommunicationstream.h"
#include "zv_common/diagnostics/exceptions.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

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

/// What becomes of a setting when the exchange that made it ends.
enum class EAfter : std::uint8_t {
    kPutBack, ///< It is as it was before the exchange: the earlier filter is set again, or none.
    kStays,   ///< The exchange's own stays, for the stream's later requests.
};

/// What an exchange sets on its stream while it lasts. What is not given stays as it is.
struct CExchangeSettings
{
    std::optional<CFilter> filter = std::nullopt; ///< Only what passes it is received.
    EAfter filterAfter = EAfter::kPutBack;
    std::optional<DWORD> timeOut = std::nullopt; ///< The receive time-out.
    /// What the receive time-out becomes when the exchange ends. Only to put it back is the earlier one read.
    std::variant<EAfter, DWORD> timeOutAfter = EAfter::kPutBack;
    std::optional<DWORD> sendTimeOut = std::nullopt; ///< Put back when the exchange ends.
    std::optional<DWORD> checks = std::nullopt;      ///< The check list.
    EAfter checksAfter = EAfter::kPutBack;
};

/// One exchange with the phone, the only way to change a stream's filter, time-outs or check list. It holds
/// the stream's lock from its start to its end, so that no other thread's request comes between its messages
/// or sees its settings. It ends when End is called, or else when it goes out of scope; then it puts the
/// settings back in the reverse order, and a failure to do so is thrown, unless the exchange is already
/// failing. One begun inside another on the same thread puts back what the outer one had set.
///
/// A setting that is to outlast it, such as the filter of a pipe that stays open, says so with
/// EAfter::kStays; an exchange of no messages may make only that.
///
/// One begun while the stream is lent out by Unlocked is refused at once, before it changes or sends
/// anything.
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

    /// Changes the filter part-way through. Unless it is to stay, the end puts back the one from before the
    /// exchange, or clears it if there was none.
    void SetFilter(const CFilter& filter, EAfter after = EAfter::kPutBack,
                   Location where = Location::current());
    /// Clears the filter for good: the end puts no filter back.
    void ClearFilter(Location where = Location::current());
    /// Turns the filter that is set on or off, for as long as the stream has it.
    void EnableFilter(bool on, Location where = Location::current());
    /// Changes the check list part-way through. Unless it is to stay, the end puts back the one from before
    /// the exchange.
    void SetCheckList(DWORD checks, EAfter after = EAfter::kPutBack, Location where = Location::current());

    /// The stream's MsgIO: clears the receive buffer, sends once and receives once.
    void Ask(CMessageInterface& request, CMessageInterface& response, Location where = Location::current());
    void Send(CMessageInterface& message, Location where = Location::current());
    /// The next message. A silent phone gives ZV_E_STREAM_TIMEOUT.
    void Wait(CMessageInterface& message, Location where = Location::current());
    /// The next message within `milliseconds`, after which the earlier receive time-out is back. It throws
    /// nothing: it gives the stream's result, reported as the stream reports it, for a caller that goes on
    /// after a silent phone (ZV_E_STREAM_TIMEOUT) or tells a failure its own way.
    HRESULT TryWait(CMessageInterface& message, DWORD milliseconds) noexcept;

    /// Runs `step` with the stream lent out, and takes it back after: for a call out of the DLL, such as an
    /// event, whose client may call the object again, or wait for another thread that does. The lock is left,
    /// so that no such thread waits for it for ever, but every exchange begun on the stream meanwhile, on any
    /// thread, is reported and refused with `refusal`: it would take this exchange's messages and change its
    /// settings. So the settings and the messages that have arrived stay as they are.
    template <class Step>
    void Unlocked(HRESULT refusal, Step&& step)
    {
        const CLoan loan(*this, refusal);
        step();
    }

    /// For the stream's methods that change none of its settings.
    CStream& Stream() const noexcept { return m_stream; }

    /// Unless `condition` holds, reports `code` as a refusal of the last request asked, with the server's
    /// name and both messages as its inserts, and throws it. It may follow End.
    void Require(bool condition, HRESULT code, Location where = Location::current());
    [[noreturn]] void Refuse(HRESULT code, Location where = Location::current());

    /// Ends the exchange now.
    void End() RELEASE();

private:
    /// The stream lent out for its lifetime, and taken back however its step ends.
    class CLoan
    {
    public:
        CLoan(CExchange& exchange, HRESULT refusal) noexcept : m_exchange(exchange)
        {
            exchange.Lend(refusal);
        }
        CLoan(const CLoan&) = delete;
        CLoan& operator=(const CLoan&) = delete;
        ~CLoan() { m_exchange.TakeBack(); }

    private:
        CExchange& m_exchange;
    };

    CExchange(CStream& stream, std::shared_ptr<CStream> owner, Location where) noexcept;
    /// Reports and throws the refusal when the stream is lent out.
    void RefuseIfLent();
    // The analysis cannot follow a lock that is left and taken again inside the scope that holds it.
    void Lend(HRESULT refusal) noexcept NO_THREAD_SAFETY_ANALYSIS;
    void TakeBack() noexcept NO_THREAD_SAFETY_ANALYSIS;
    void Apply(const CExchangeSettings& settings);
    /// The first failure, or kStreamOk. A failing exchange is told nothing, and its error information stays.
    HRESULT PutBack(bool failing) noexcept;
    void Finish(bool failing) RELEASE();

    std::shared_ptr<CStream> m_owner;
    CStream& m_stream;
    Location m_where;
    int m_exceptions;
    bool m_ended = false;
    CMessageInterface* m_request = nullptr;
    CMessageInterface* m_response = nullptr;

    // What is to be put back.
    std::optional<std::vector<DWORD>> m_earlierFilter; ///< Empty for none.
    std::optional<DWORD> m_timeOutAfter;
    std::optional<DWORD> m_earlierSendTimeOut;
    std::optional<DWORD> m_earlierChecks;
};

/// An exchange of one request that receives only what passes `filter`, within `milliseconds` or else the
/// stream's own time-out.
void Exchange(CStream& stream, CMessageInterface& request, CMessageInterface& response, const CFilter& filter,
              std::optional<DWORD> milliseconds = std::nullopt);

} // namespace Orv::Communication
