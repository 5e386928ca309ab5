#include "zv_common/diagnostics/log.h"

using Orv::CLogRecord;

constinit CLogger g_logger(Orv::kLogSourceId);

void Orv::CFunctionTrace::Write(bool enter) const noexcept
{
    WriteRecord(m_log, kDetailLevel, [&] { return CTraceLogRecord(enter, m_function); });
}

void CIDLogInterfaceWrapper::WriteCategory(int level, const char* category, const CLogRecord& record) noexcept
{
    if (m_target)
        m_target->WriteCategory(level, category, record);
}

void CIDLogInterfaceWrapper::Write(int level, const CLogRecord& record) noexcept
{
    if (m_target)
        m_target->Write(level, record);
}

void CIDLogInterfaceWrapper::WriteCategoryId(int level, const char* category, int id,
                                             const CLogRecord& record) noexcept
{
    if (m_target)
        m_target->WriteCategoryId(level, category, id, record);
}

void CLogger::WriteCategory(int level, const char* category, const CLogRecord& record) noexcept
{
    if (m_sink)
        m_sink->Write(level, m_id, category, record.GetText().c_str());
}

void CLogger::Write(int level, const CLogRecord& record) noexcept
{
    WriteCategory(level, "default", record);
}

void CLogger::WriteCategoryId(int level, const char* category, int /*id*/, const CLogRecord& record) noexcept
{
    WriteCategory(level, category, record);
}
