#include "zv_common/diagnostics/logwrapper.h"

namespace Orv {

void WriteToHost(IDiagnosticLogWriter& writer, int level, const char* category, int instance,
                 const CLogRecord& record)
{
    // A log that cannot write has nowhere to tell of it, and must not fail what is logged.
    if (record.GetKind() == CLogRecord::kTrace) {
        const bool enter = static_cast<const CTraceLogRecord&>(record).IsEnter();
        writer.WriteTraceMessage(level, kLogSourceId, category, enter ? 0 : 1, record.GetText().c_str());
        return;
    }

    const std::string line = "Instance: " + std::to_string(instance) + ", " + record.GetText();
    if (record.GetKind() == CLogRecord::kError) {
        const HRESULT code = static_cast<const CErrorLogRecord&>(record).GetCode();
        writer.WriteErrorMessage(level, kLogSourceId, category, code, line.c_str());
    } else if (record.GetKind() == CLogRecord::kMessage) {
        const auto& message = static_cast<const CMessageLogRecord&>(record);
        writer.WriteMessage3(level, kLogSourceId, category, message.GetDirection(), message.GetBytes(),
                             message.GetLength(), line.c_str());
    } else {
        writer.WriteMessage(level, kLogSourceId, category, line.c_str());
    }
}

} // namespace Orv
