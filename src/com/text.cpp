#include "com/text.h"

#include <stdexcept>

namespace Com {
namespace {

/// `convert` fills a buffer, or tells the size it needs when given none.
template <class Result, class Convert>
Result Converted(Convert convert)
{
    Result result(convert(nullptr, 0), 0);
    if (result.empty() || convert(result.data(), static_cast<int>(result.size())) == 0)
        throw std::runtime_error("Unable to convert text");
    return result;
}

} // namespace

std::string ToAnsi(std::wstring_view text, UINT codePage)
{
    if (text.empty())
        return {};
    return Converted<std::string>([&](char* buffer, int size) {
        return WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), buffer, size,
                                   nullptr, nullptr);
    });
}

std::wstring ToWide(std::string_view text, UINT codePage)
{
    if (text.empty())
        return {};
    return Converted<std::wstring>([&](wchar_t* buffer, int size) {
        return MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), buffer, size);
    });
}

} // namespace Com
