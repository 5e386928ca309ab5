/*
 * Collects in memory what is logged, so that a caller can look it up or wait for it. The Write
 * methods turn their arguments into a CLogEntry, and Add stores it and wakes those in WaitFor. The
 * threads share m_entries under m_lock.
 */
#include "simulator/host/log.h"

#include <algorithm>

namespace Simulator {

STDMETHODIMP CLog::WriteMessage(long level, long source, const char* category, const char* text)
{
    // With m_keeps off, the message is dropped and its source is not checked.
    return m_keeps ? Add(source, {CLogEntry::kText, level, category, text}) : S_OK;
}

STDMETHODIMP CLog::WriteErrorMessage(long level, long source, const char* category, HRESULT code,
                                     const char* text)
{
    return m_keeps ? Add(source, {CLogEntry::kError, level, category, text, code}) : S_OK;
}

STDMETHODIMP CLog::WriteTraceMessage(long level, long source, const char* category, long leave,
                                     const char* function)
{
    return m_keeps ? Add(source, {leave ? CLogEntry::kLeave : CLogEntry::kEnter, level, category, function})
                   : S_OK;
}

STDMETHODIMP CLog::WriteMessage3(long level, long source, const char* category, long direction,
                                 const BYTE* bytes, long length, const char* text)
{
    // Only 1 means received; any other value is taken as sent.
    const CLogEntry::EKind kind = direction == 1 ? CLogEntry::kReceived : CLogEntry::kSent;
    return m_keeps ? Add(source, {kind, level, category, text, S_OK, {bytes, bytes + length}}) : S_OK;
}

HRESULT CLog::Add(long source, CLogEntry entry)
{
    constexpr long kCallControl = 32;
    if (source != kCallControl)
        return E_INVALIDARG;

    const Orv::CScopedLock lock(m_lock);
    m_entries.push_back(std::move(entry));
    m_added.NotifyAll();
    return S_OK;
}

std::vector<CLogEntry> CLog::GetEntries()
{
    const Orv::CScopedLock lock(m_lock);
    return m_entries;
}

void CLog::Clear()
{
    const Orv::CScopedLock lock(m_lock);
    m_entries.clear();
}

std::size_t CLog::Count(std::string_view part)
{
    const Orv::CScopedLock lock(m_lock);
    return std::ranges::count_if(m_entries, [&](const CLogEntry& entry) {
        // A function that traces both its start and its end counts once, as the leave is skipped.
        // An empty part matches each of the other entries.
        return entry.kind != CLogEntry::kLeave && entry.text.find(part) != std::string::npos;
    });
}

bool CLog::WaitFor(std::string_view part, std::size_t count, DWORD milliseconds)
{
    const Orv::CScopedLock lock(m_lock);
    // Count enters m_lock again, which must therefore be re-entrant. Earlier entries count too:
    // with one match already there, a wait for 2 needs one more.
    return m_added.Wait(m_lock, milliseconds, [&] { return Count(part) >= count; });
}

} // namespace Simulator
