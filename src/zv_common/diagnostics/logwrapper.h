#pragma once

#include "com/lock.h"
#include "com/ptr.h"
#include "zv_common/diagnostics/log.h"

#include "idl/zv_host.h"

#include <atomic>
#include <utility>

namespace Orv {

/// Makes one record into the matching call of the host's writer.
void WriteToHost(IDiagnosticLogWriter& writer, int level, const char* category, int instance,
                 const CLogRecord& record);

} // namespace Orv

/// An object's way to the host's diagnostic log; P is the smart pointer that holds the log. Until Attach,
/// which may come while the object's worker already writes, everything is dropped.
template <class P>
class CDiagnosticLogWrapperT final : public IDLogInterface
{
public:
    /// `name` must outlive the wrapper.
    void Attach(P log, const char* name, int instance) noexcept
    {
        m_name = name;
        m_instance = instance;
        m_enabled = static_cast<bool>(log);
        m_log.Set(std::move(log));
    }

    bool IsEnabled() const noexcept override { return m_enabled; }

    void Write(int level, const Orv::CLogRecord& record) noexcept override
    {
        WriteCategory(level, m_name, record);
    }

    void WriteCategory(int level, const char* category, const Orv::CLogRecord& record) noexcept override
    {
        WriteCategoryId(level, category, m_instance, record);
    }

    void WriteCategoryId(int level, const char* category, int id,
                         const Orv::CLogRecord& record) noexcept override
    {
        WithWriter(
            [&](IDiagnosticLogWriter& writer) { Orv::WriteToHost(writer, level, category, id, record); });
    }

    /// A line without category or instance number.
    void WriteText(int level, const char* text) noexcept
    {
        // A line that cannot be written is lost, as nothing could tell of it.
        WithWriter(
            [&](IDiagnosticLogWriter& writer) { writer.WriteMessage(level, Orv::kLogSourceId, "", text); });
    }

private:
    template <class Use>
    void WithWriter(Use use) noexcept
    {
        try {
            if (const auto writer = m_log.Get().template As<IDiagnosticLogWriter>())
                use(*writer);
        } catch (...) {
            // There is nowhere left to report it.
        }
    }

    Com::CLocked<P> m_log;
    std::atomic<const char*> m_name = "";
    std::atomic<int> m_instance = -1;
    std::atomic<bool> m_enabled = false;
};
