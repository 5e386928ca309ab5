#include "zv_common/communicationstream/streamresult.h"

namespace Orv::Communication {

HRESULT HResultFromStreamException(IDLogInterface* log) noexcept
{
    try {
        throw;
    } catch (const ServerApi::CException& exception) {
        LogError(log, kErrorLevel, exception.GetCode(), exception.GetDescription());
        SetErrorInfoFromException(exception);
        return exception.GetCode();
    } catch (...) {
        return HResultFromCurrentException(log);
    }
}

void ThrowStreamError(IDLogInterface* log, HRESULT code, Inserts inserts, Location where)
{
    // It gives back `code`, which the exception carries.
    ReportStreamError(log, code, inserts);
    throw CHrException(LocationText(where), code);
}

} // namespace Orv::Communication
