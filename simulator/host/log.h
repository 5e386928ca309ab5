#pragma once

#include "com/lock.h"
#include "com/object.h"
#include "simulator/phone/message.h"

#include "idl/zv_host.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace Simulator {

struct CLogEntry
{
    enum EKind { kText, kError, kEnter, kLeave, kReceived, kSent };

    EKind kind;
    long level;
    std::string category;
    std::string text;
    HRESULT code = S_OK; ///< Of an error.
    Bytes bytes{};       ///< Of a message.
};

/// The host's diagnostic log.
class CLog final : public Com::CObject<IZvDiagnosticLogWrite, IDiagnosticLogWriter>
{
public:
    STDMETHODIMP WriteMessage(long level, long source, const char* category, const char* text) override;
    STDMETHODIMP WriteErrorMessage(long level, long source, const char* category, HRESULT code,
                                   const char* text) override;
    STDMETHODIMP WriteTraceMessage(long level, long source, const char* category, long leave,
                                   const char* function) override;
    STDMETHODIMP WriteMessage3(long level, long source, const char* category, long direction,
                               const BYTE* bytes, long length, const char* text) override;

    /// For long runs: later entries are taken and dropped.
    void Discard() noexcept { m_keeps = false; }

    std::vector<CLogEntry> GetEntries();
    void Clear();
    /// How many entries have `part` in their text. Leaving a function does not count.
    std::size_t Count(std::string_view part);
    /// False when there are not `count` such entries in time.
    bool WaitFor(std::string_view part, std::size_t count = 1, DWORD milliseconds = 30000);

private:
    HRESULT Add(long source, CLogEntry entry);

    std::atomic<bool> m_keeps = true;
    Com::CCriticalSection m_lock;
    Com::CCondition m_added;
    std::vector<CLogEntry> m_entries GUARDED_BY(m_lock);
};

} // namespace Simulator
