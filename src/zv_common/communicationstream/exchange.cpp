#include "zv_common/communicationstream/exchange.h"

#include "com/errorinfo.h"

namespace Orv::Communication {

// Delegates, so that the destructor also clears a filter that could only be half set.
CScopedFilter::CScopedFilter(CStream& stream, const CFilter& filter) : CScopedFilter(stream)
{
    filter.SetOn(stream);
}

CScopedFilter::~CScopedFilter()
{
    if (m_stream) {
        // The stream logs a filter that would not clear; the exchange's own result is what the caller hears.
        const Com::CPreservedError exchangesError;
        m_stream->ClearFilter();
    }
}

void CScopedFilter::Clear()
{
    // When this fails, the destructor tries once more.
    ThrowIfFailed(m_stream->ClearFilter());
    m_stream = nullptr;
}

CScopedTimeOut::CScopedTimeOut(CStream& stream, DWORD milliseconds, ETimeOutKind kind)
    : m_stream(stream), m_kind(kind)
{
    ThrowIfFailed(stream.GetTimeOut(kind, &m_earlier));
    ThrowIfFailed(stream.SetTimeOut(kind, milliseconds));
}

void Exchange(CStream& stream, CMessageInterface& request, CMessageInterface& response, const CFilter& filter,
              std::optional<DWORD> milliseconds)
{
    std::optional<CScopedTimeOut> timeOut;
    if (milliseconds)
        timeOut.emplace(stream, *milliseconds);

    CScopedFilter scopedFilter(stream, filter);
    ThrowIfFailed(stream.MsgIO(request, response));
    scopedFilter.Clear();
}

} // namespace Orv::Communication
