#include "zv_common/diagnostics/exceptions.h"

#include "zv_common/diagnostics/errorreport.h"

#include <new>
#include <stdexcept>

namespace Orv {
namespace {

HRESULT ReportWithText(IDLogInterface* log, HRESULT code, const std::exception& exception) noexcept
{
    try {
        return ReportErrorAndLog(log, code, {exception.what()});
    } catch (const std::bad_alloc&) {
        return ReportErrorAndLog(log, code);
    }
}

} // namespace

std::string LocationText(Location where)
{
    return FormatLocation(where, "Warning");
}

void ThrowIfFailed(HRESULT result, Location where)
{
    if (FAILED(result))
        throw CHrException(LocationText(where), result);
}

bool ThrowUnhandledIfFalse(bool condition, HRESULT code, Location where)
{
    if (!condition)
        throw CHrUnhandledException(LocationText(where), code);
    return true;
}

bool ThrowIfFalse(bool condition, const char* text)
{
    if (!condition)
        throw CException(text);
    return true;
}

bool ThrowCoCreateIfFalse(bool condition, const CLSID& classId, HRESULT result, Location where)
{
    if (!condition)
        throw CCoCreateException(LocationText(where), &classId, result);
    return true;
}

void ThrowCoCreateIfFailed(HRESULT result, const CLSID& classId, Location where)
{
    ThrowCoCreateIfFalse(SUCCEEDED(result), classId, result, where);
}

bool ThrowQueryInterfaceIfFalse(bool condition, const IID& interfaceId, HRESULT result, Location where)
{
    if (!condition)
        throw CQueryInterfaceException(LocationText(where), &interfaceId, result);
    return true;
}

void ThrowQueryInterfaceIfFailed(HRESULT result, const IID& interfaceId, Location where)
{
    ThrowQueryInterfaceIfFalse(SUCCEEDED(result), interfaceId, result, where);
}

HRESULT HResultFromException(IDLogInterface* log, const std::exception& exception) noexcept
{
    if (const auto* const reported = dynamic_cast<const CHrException*>(&exception))
        return reported->GetHResult();
    if (const auto* const unhandled = dynamic_cast<const CHrUnhandledException*>(&exception)) {
        const HRESULT code = unhandled->GetCode();
        return HRESULT_FACILITY(code) == HRESULT_FACILITY(ZV_E_STANDARD_EXCEPTION)
                   ? ReportErrorAndLog(log, code)
                   : ReportFeatureErrorAndLog(log, code);
    }
    if (dynamic_cast<const CException*>(&exception))
        return ReportErrorAndLog(log, ZV_E_FRAMEWORK_EXCEPTION);
    if (dynamic_cast<const std::bad_alloc*>(&exception))
        return ReportFeatureErrorAndLog(log, E_OUTOFMEMORY);
    if (dynamic_cast<const std::out_of_range*>(&exception))
        return ReportWithText(log, ZV_E_OUT_OF_RANGE, exception);
    if (dynamic_cast<const std::logic_error*>(&exception))
        return ReportWithText(log, ZV_E_LOGIC_ERROR, exception);
    return ReportErrorAndLog(log, ZV_E_STANDARD_EXCEPTION);
}

HRESULT HResultFromUnknownException(IDLogInterface* log) noexcept
{
    return ReportErrorAndLog(log, ZV_E_UNKNOWN_EXCEPTION);
}

HRESULT HResultFromCurrentException(IDLogInterface* log) noexcept
{
    try {
        throw;
    } catch (const std::exception& exception) {
        return HResultFromException(log, exception);
    } catch (...) {
        return HResultFromUnknownException(log);
    }
}

} // namespace Orv
