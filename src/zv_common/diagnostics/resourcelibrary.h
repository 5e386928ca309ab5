#pragma once

// The DLL holds no texts. They lie beside it, in libraries of resources.

#include "com/handle.h"
#include "zv_server/helpers/errortext.h"

#include <optional>
#include <string>

namespace Orv {

/// Where a library of this name is: in this module's folder, in ..\zv_libs, or else among the common program
/// files, where it is not looked for.
std::wstring GetSiblingLibraryPath(const wchar_t* name);

/// Runs none of the library's code. Null when it cannot be loaded.
Com::CLibrary LoadResourceLibrary(const std::wstring& path) noexcept;

/// The text of a code in a message table, without a final line break. `sources` has
/// FORMAT_MESSAGE_FROM_HMODULE, FORMAT_MESSAGE_FROM_SYSTEM or both. An insert that the text asks for but is
/// not given reads "n/a".
std::optional<std::string> FormatCode(DWORD sources, HMODULE table, HRESULT code, LANGID language,
                                      Inserts inserts);

/// The system's text for one of its error numbers.
std::string DescribeSystemError(DWORD error);

} // namespace Orv
