#include "zv_common/diagnostics/resourcelibrary.h"

#include "com/module.h"

#include <shlobj.h>

#include <array>
#include <memory>

namespace Orv {

std::wstring GetSiblingLibraryPath(const wchar_t* name)
{
    const std::wstring directory = Com::ModuleDirectory();
    for (const wchar_t* const folder : {L"", L"..\\zv_libs\\"}) {
        std::wstring path = directory + folder + name;
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return path;
    }

    std::array<wchar_t, MAX_PATH> commonFiles{};
    // Without the folder the path names no library, and the codes come without their texts.
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, commonFiles.data());
    return std::wstring(commonFiles.data()) + L"\\Kestrix\\Orv\\Product API Libraries\\" + name;
}

Com::CLibrary LoadResourceLibrary(const std::wstring& path) noexcept
{
    return Com::CLibrary(path.empty() ? nullptr
                                      : LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
}

std::optional<std::string> FormatCode(DWORD sources, HMODULE table, HRESULT code, LANGID language,
                                      Inserts inserts)
{
    // The formatter cannot be told how many inserts there are, so it gets all that a text can name: up to
    // %99, and two more for a width and a precision.
    std::array<const char*, 101> arguments{};
    for (std::size_t i = 0; i < arguments.size(); ++i)
        arguments[i] = i < inserts.size() ? inserts.begin()[i].GetText().c_str() : "n/a";

    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        sources | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY, table, code, language,
        reinterpret_cast<char*>(&buffer), 0, static_cast<va_list*>(static_cast<void*>(arguments.data())));
    const std::unique_ptr<char, decltype(&LocalFree)> owner(buffer, &LocalFree);
    if (length == 0)
        return std::nullopt;

    std::string text(buffer, length);
    text.erase(text.find_last_not_of("\r\n") + 1);
    return text;
}

std::string DescribeSystemError(DWORD error)
{
    return FormatCode(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                      static_cast<HRESULT>(error), 0, {})
        .value_or("Unable to get error message");
}

} // namespace Orv
