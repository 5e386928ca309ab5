#pragma once

// A report makes the text of a code the thread's COM error information, writes it to the log if there is one,
// and returns the code. It never fails: at worst the text is poorer.

#include "com/platform.h"
#include "zv_common/diagnostics/log.h"
#include "zv_server/helpers/exception.h"

#include <string>

namespace Orv {

/// Without a library at `path`, only the system's texts are known. Language 0 is the user's.
HRESULT ReportErrorFromMessageTable(HRESULT code, LANGID language, const std::wstring& path, Inserts inserts,
                                    IDLogInterface* log) noexcept;

// For the framework's codes.
HRESULT ReportErrorV(Inserts inserts, HRESULT code, IDLogInterface* log) noexcept;
HRESULT ReportError(HRESULT code, Inserts inserts = {}) noexcept;
HRESULT ReportErrorAndLog(IDLogInterface* log, HRESULT code, Inserts inserts = {}) noexcept;

/// For the features' codes. `log` may be null.
HRESULT ReportFeatureErrorAndLog(IDLogInterface* log, HRESULT code, Inserts inserts = {}) noexcept;

// Each is searched for once.
const std::wstring& GetFrameworkMessageLibraryPath();
const std::wstring& GetFeatureMessageLibraryPath();

/// A codec error brings its own text. Its location becomes the error's source.
void SetErrorInfoFromException(const ServerApi::CException& exception) noexcept;

namespace Communication {

HRESULT ReportStreamError(IDLogInterface* log, HRESULT code, Inserts inserts = {}) noexcept;

} // namespace Communication
} // namespace Orv
