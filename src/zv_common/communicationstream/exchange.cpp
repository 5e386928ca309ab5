#include "zv_common/communicationstream/exchange.h"

#include "com/errorinfo.h"
#include "zv_common/diagnostics/errorreport.h"
#include "zv_common/diagnostics/messagetext.h"

#include <exception>

namespace Orv::Communication {

CExchange::CExchange(CStream& stream, std::shared_ptr<CStream> owner, Location where) noexcept
    : m_owner(std::move(owner)), m_stream(stream), m_where(where), m_exceptions(std::uncaught_exceptions())
{
    stream.m_exchangeLock.Enter();
}

// Delegates, so that the destructor puts back what was set before a failure, and leaves the lock.
CExchange::CExchange(CStream& stream, const CExchangeSettings& settings, Location where)
    : CExchange(stream, nullptr, where)
{
    Apply(settings);
}

CExchange::CExchange(const std::shared_ptr<CStream>& stream, const CExchangeSettings& settings,
                     Location where)
    : CExchange(*stream, stream, where)
{
    Apply(settings);
}

CExchange::~CExchange() noexcept(false)
{
    Finish(std::uncaught_exceptions() > m_exceptions);
}

void CExchange::Apply(const CExchangeSettings& settings)
{
    if (settings.timeOut) {
        if (const DWORD* const after = std::get_if<DWORD>(&settings.timeOutAfter)) {
            m_timeOutAfter = *after;
        } else if (std::get<ETimeOutAfter>(settings.timeOutAfter) == ETimeOutAfter::kPutBack) {
            DWORD earlier = 0;
            ThrowIfFailed(m_stream.GetTimeOut(kReceiveTimeOut, &earlier), m_where);
            m_timeOutAfter = earlier;
        }
        ThrowIfFailed(m_stream.SetTimeOut(kReceiveTimeOut, *settings.timeOut), m_where);
    }
    if (settings.sendTimeOut) {
        DWORD earlier = 0;
        ThrowIfFailed(m_stream.GetTimeOut(kSendTimeOut, &earlier), m_where);
        m_earlierSendTimeOut = earlier;
        ThrowIfFailed(m_stream.SetTimeOut(kSendTimeOut, *settings.sendTimeOut), m_where);
    }
    if (settings.checks) {
        DWORD earlier = 0;
        ThrowIfFailed(m_stream.GetCheckList(&earlier), m_where);
        m_earlierChecks = earlier;
        ThrowIfFailed(m_stream.SetCheckList(*settings.checks), m_where);
    }
    if (settings.filter) {
        // Cleared even when setting it fails half-way.
        m_filterSet = true;
        ThrowIfFailed(m_stream.SetFilter(settings.filter->m_words.data(), settings.filter->m_count), m_where);
    }
}

HRESULT CExchange::PutBack(bool failing) noexcept
{
    HRESULT first = kStreamOk;
    const auto step = [&](HRESULT result) {
        if (SUCCEEDED(first))
            first = result;
    };
    const std::optional<Com::CPreservedError> exchangesError =
        failing ? std::optional<Com::CPreservedError>(std::in_place) : std::nullopt;

    if (m_filterSet) {
        const HRESULT cleared = m_stream.ClearFilter();
        if (FAILED(cleared) && !failing) {
            // Tried once more, and the first failure is the one that counts.
            const Com::CPreservedError clearsError;
            m_stream.ClearFilter();
        }
        step(cleared);
    }
    if (m_earlierChecks)
        step(m_stream.SetCheckList(*m_earlierChecks));
    if (m_earlierSendTimeOut)
        step(m_stream.SetTimeOut(kSendTimeOut, *m_earlierSendTimeOut));
    if (m_timeOutAfter)
        step(m_stream.SetTimeOut(kReceiveTimeOut, *m_timeOutAfter));
    return first;
}

void CExchange::Finish(bool failing)
{
    if (m_ended)
        return;
    m_ended = true;

    const HRESULT putBack = PutBack(failing);
    if ((failing || FAILED(putBack)) && m_undo) {
        const Com::CPreservedError firstError;
        Attempt(m_stream.m_log, m_undo);
    }
    m_stream.m_exchangeLock.Leave();
    if (!failing)
        ThrowIfFailed(putBack, m_where);
}

void CExchange::End()
{
    Finish(false);
}

void CExchange::Ask(CMessageInterface& request, CMessageInterface& response, Location where)
{
    m_request = &request;
    m_response = &response;
    ThrowIfFailed(m_stream.MsgIO(request, response), where);
}

void CExchange::Send(CMessageInterface& message, Location where)
{
    ThrowIfFailed(m_stream.Send(message), where);
}

void CExchange::Wait(CMessageInterface& message, Location where)
{
    ThrowIfFailed(m_stream.Wait(message), where);
}

void CExchange::Require(bool condition, HRESULT code, Location where)
{
    if (!condition)
        Refuse(code, where);
}

void CExchange::Refuse(HRESULT code, Location where)
{
    ThrowIfFalse(m_request != nullptr, "A refusal without a request");
    const CRefusal refusal(*m_request, m_response);
    ReportFeatureErrorAndLog(m_stream.m_log, code, {refusal.server, refusal.request, refusal.response});
    throw CHrException(LocationText(where), code);
}

void CFilter::SetOn(CStream& stream) const
{
    const CScopedLock lock(stream.m_exchangeLock);
    ThrowIfFailed(stream.SetFilter(m_words.data(), m_count));
}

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
        const CScopedLock lock(m_stream->m_exchangeLock);
        m_stream->ClearFilter();
    }
}

void CScopedFilter::Clear()
{
    const CScopedLock lock(m_stream->m_exchangeLock);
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

CScopedTimeOut::~CScopedTimeOut()
{
    m_stream.SetTimeOut(m_kind, m_earlier);
}

void Exchange(CStream& stream, CMessageInterface& request, CMessageInterface& response, const CFilter& filter,
              std::optional<DWORD> milliseconds)
{
    CExchange exchange(stream, {.filter = filter, .timeOut = milliseconds});
    exchange.Ask(request, response);
    exchange.End();
}

void CUnconvertedSettings::ClearFilter(CStream& stream, Location where)
{
    const CScopedLock lock(stream.m_exchangeLock);
    ThrowIfFailed(stream.ClearFilter(), where);
}

void CUnconvertedSettings::EnableFilter(CStream& stream, bool on, Location where)
{
    const CScopedLock lock(stream.m_exchangeLock);
    ThrowIfFailed(stream.EnableFilter(on), where);
}

void CUnconvertedSettings::SetCheckList(CStream& stream, DWORD checks, Location where)
{
    const CScopedLock lock(stream.m_exchangeLock);
    ThrowIfFailed(stream.SetCheckList(checks), where);
}

} // namespace Orv::Communication
