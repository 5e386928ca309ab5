#include "zv_common/diagnostics/errorreport.h"

#include "com/errorinfo.h"
#include "com/module.h"
#include "com/text.h"
#include "zv_common/diagnostics/resourcelibrary.h"

namespace Orv {
namespace {

std::string Describe(HRESULT code, LANGID language, const std::wstring& path, Inserts inserts)
{
    const Com::CLibrary library = LoadResourceLibrary(path);
    const HMODULE table = library ? library.get() : Com::ThisModule();
    if (language == 0)
        language = LANG_USER_DEFAULT;

    // Not from the system, which would call the facility of E_OUTOFMEMORY "The operation completed
    // successfully".
    const auto facility = FormatCode(FORMAT_MESSAGE_FROM_HMODULE, table, code & ~0xFFFF, language, inserts);
    const auto text =
        FormatCode(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM, table, code, language, inserts);
    if (!text)
        return DescribeSystemError(GetLastError());
    return facility ? *facility + ": " + *text : *text;
}

template <class GetPath>
HRESULT ReportFrom(GetPath getPath, HRESULT code, Inserts inserts, IDLogInterface* log) noexcept
{
    try {
        return ReportErrorFromMessageTable(code, 0, getPath(), inserts, log);
    } catch (...) {
        return ReportErrorFromMessageTable(code, 0, {}, inserts, log);
    }
}

} // namespace

HRESULT ReportErrorFromMessageTable(HRESULT code, LANGID language, const std::wstring& path, Inserts inserts,
                                    IDLogInterface* log) noexcept
{
    try {
        const std::string text = Describe(code, language, path, inserts);
        LogError(log, kErrorLevel, code, text);
        // Without error information the code still goes back, and the text is in the log.
        Com::SetError(Com::ToWide(text, CP_ACP));
    } catch (...) {
        // No text is better than the text of an earlier failure.
        Com::ClearError();
    }
    return code;
}

const std::wstring& GetFrameworkMessageLibraryPath()
{
    static const std::wstring path = GetSiblingLibraryPath(L"zv_framework_libps.dll");
    return path;
}

const std::wstring& GetFeatureMessageLibraryPath()
{
    static const std::wstring path = GetSiblingLibraryPath(L"zv_callcontrol_lib.dll");
    return path;
}

HRESULT ReportErrorV(Inserts inserts, HRESULT code, IDLogInterface* log) noexcept
{
    return ReportFrom(&GetFrameworkMessageLibraryPath, code, inserts, log);
}

HRESULT ReportError(HRESULT code, Inserts inserts) noexcept
{
    return ReportErrorV(inserts, code, nullptr);
}

HRESULT ReportErrorAndLog(IDLogInterface* log, HRESULT code, Inserts inserts) noexcept
{
    return ReportErrorV(inserts, code, log);
}

HRESULT ReportFeatureErrorAndLog(IDLogInterface* log, HRESULT code, Inserts inserts) noexcept
{
    return ReportFrom(&GetFeatureMessageLibraryPath, code, inserts, log);
}

HRESULT Communication::ReportStreamError(IDLogInterface* log, HRESULT code, Inserts inserts) noexcept
{
    return ReportFrom([] { return Com::ModuleDirectory() + L"orvcommunicationstreamapi_msg.dll"; }, code,
                      inserts, log);
}

void SetErrorInfoFromException(const ServerApi::CException& exception) noexcept
{
    bool done = false;
    try {
        done = Com::SetError(Com::ToWide(exception.GetDescription(), CP_ACP),
                             Com::ToWide(exception.GetLocation(), CP_ACP));
    } catch (...) {
        done = false;
    }
    if (!done) {
        OutputDebugStringA("Warning: Unable to set COM error information object\n");
        Com::ClearError();
    }
}

} // namespace Orv
