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
    RefuseIfLent();
    Apply(settings);
}

CExchange::CExchange(const std::shared_ptr<CStream>& stream, const CExchangeSettings& settings,
                     Location where)
    : CExchange(*stream, stream, where)
{
    RefuseIfLent();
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
        } else if (std::get<EAfter>(settings.timeOutAfter) == EAfter::kPutBack) {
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
    if (settings.checks)
        SetCheckList(*settings.checks, settings.checksAfter, m_where);
    if (settings.filter)
        SetFilter(*settings.filter, settings.filterAfter, m_where);
}

void CExchange::RefuseIfLent()
{
    m_stream.m_exchangeLock.AssumeHeld();
    if (m_stream.m_lentOut == S_OK)
        return;
    // The lender's exchange is the one under way, and it goes on: this one leaves it all as it is.
    throw CReportedFailure(LocationText(m_where),
                           ReportFeatureErrorAndLog(m_stream.m_log, m_stream.m_lentOut));
}

void CExchange::Lend(HRESULT refusal) noexcept
{
    m_stream.m_lentOut = refusal;
    m_stream.m_exchangeLock.Leave();
}

void CExchange::TakeBack() noexcept
{
    m_stream.m_exchangeLock.Enter();
    m_stream.m_lentOut = S_OK;
}

void CExchange::SetFilter(const CFilter& filter, EAfter after, Location where)
{
    // Put back even when setting it fails half-way.
    if (!m_earlierFilter)
        m_earlierFilter = m_stream.GetFilter();
    ThrowIfFailed(m_stream.SetFilter(filter.m_words.data(), filter.m_count), where);
    if (after == EAfter::kStays)
        m_earlierFilter.reset();
}

void CExchange::SetCheckList(DWORD checks, EAfter after, Location where)
{
    if (after == EAfter::kPutBack && !m_earlierChecks) {
        DWORD earlier = 0;
        ThrowIfFailed(m_stream.GetCheckList(&earlier), where);
        m_earlierChecks = earlier;
    }
    ThrowIfFailed(m_stream.SetCheckList(checks), where);
    if (after == EAfter::kStays)
        m_earlierChecks.reset();
}

void CExchange::ClearFilter(Location where)
{
    ThrowIfFailed(m_stream.ClearFilter(), where);
    m_earlierFilter.reset();
}

void CExchange::EnableFilter(bool on, Location where)
{
    ThrowIfFailed(m_stream.EnableFilter(on), where);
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

    if (m_earlierFilter) {
        const auto putFilterBack = [&] {
            return m_earlierFilter->empty() ? m_stream.ClearFilter()
                                            : m_stream.SetFilter(m_earlierFilter->data(),
                                                                 static_cast<DWORD>(m_earlierFilter->size()));
        };
        const HRESULT putBack = putFilterBack();
        if (FAILED(putBack) && !failing) {
            // Tried once more, and the first failure is the one that counts.
            const Com::CPreservedError putBacksError;
            putFilterBack();
        }
        step(putBack);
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

HRESULT CExchange::TryWait(CMessageInterface& message, DWORD milliseconds) noexcept
{
    DWORD earlier = 0;
    if (const HRESULT read = m_stream.GetTimeOut(kReceiveTimeOut, &earlier); FAILED(read))
        return read;
    if (const HRESULT set = m_stream.SetTimeOut(kReceiveTimeOut, milliseconds); FAILED(set))
        return set;
    const HRESULT waited = m_stream.Wait(message);
    // Only the wait's own failure is the caller's. The stream logs a time-out that would not go back.
    const Com::CPreservedError waitsError;
    m_stream.SetTimeOut(kReceiveTimeOut, earlier);
    return waited;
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
    throw CReportedFailure(
        LocationText(where),
        ReportFeatureErrorAndLog(m_stream.m_log, code, {refusal.server, refusal.request, refusal.response}));
}

void Exchange(CStream& stream, CMessageInterface& request, CMessageInterface& response, const CFilter& filter,
              std::optional<DWORD> milliseconds)
{
    CExchange exchange(stream, {.filter = filter, .timeOut = milliseconds});
    exchange.Ask(request, response);
    exchange.End();
}

} // namespace Orv::Communication
