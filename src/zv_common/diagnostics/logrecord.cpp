#include "zv_common/diagnostics/logrecord.h"

#include "com/text.h"

namespace Orv {

CLogStream& CLogStream::AppendText(std::string_view text)
{
    m_text += text;
    return *this;
}

CLogStream& CLogStream::AppendWide(std::wstring_view text)
{
    return AppendText(Com::ToAnsi(text, CP_ACP));
}

CLogRecord CLogRecord::MakeLifetimeRecord(bool constructing, const char* name)
{
    CLogRecord record(kLifetime, constructing ? "Constructing object " : "Destroying object ");
    record.AppendText(name);
    return record;
}

} // namespace Orv
