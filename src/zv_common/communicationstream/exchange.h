#pragma once

// A filter or time-out that is changed for one exchange. Everything here throws CHrException.

#include "message/header.h"
#include "zv_common/communicationstream/orvcommunicationstream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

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

    void SetOn(CStream& stream) const { ThrowIfFailed(stream.SetFilter(m_words.data(), m_count)); }

private:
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
    ~CScopedTimeOut() { m_stream.SetTimeOut(m_kind, m_earlier); }

private:
    CStream& m_stream;
    ETimeOutKind m_kind;
    DWORD m_earlier = 0;
};

/// MsgIO that receives only what passes `filter`, within `milliseconds` or else the stream's own time-out.
void Exchange(CStream& stream, CMessageInterface& request, CMessageInterface& response, const CFilter& filter,
              std::optional<DWORD> milliseconds = std::nullopt);

} // namespace Orv::Communication
