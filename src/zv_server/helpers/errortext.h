#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace Orv {

/// A value for a %1, %2... of an error text. Numbers become decimal text here, so that no mismatch
/// between a text and its inserts can make the formatter take a number for a pointer.
class CInsert
{
public:
    CInsert(std::string text) noexcept : m_text(std::move(text)) {}
    CInsert(const char* text) : m_text(text ? text : "") {}
    CInsert(std::integral auto number) : m_text(std::to_string(number)) {}

    const std::string& GetText() const noexcept { return m_text; }

private:
    std::string m_text;
};

using Inserts = std::initializer_list<CInsert>;

/// "path(line) : severity: ", the form in which every exception tells where it was raised.
std::string FormatLocation(std::source_location where, std::string_view severity);

namespace ServerApi {

/// Has the bits of an HRESULT.
using ErrorCode = std::int32_t;

/// The text of a codec error. This is all that the message layer needs of the platform, so it is
/// defined by whoever links the layer.
std::string DescribeError(ErrorCode code, Inserts inserts);

} // namespace ServerApi
} // namespace Orv
