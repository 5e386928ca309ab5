#include "feature_datatest/dialnumber.h"

#include <algorithm>

namespace {

constexpr std::size_t kValues = 13;
constexpr std::uint8_t kInternational = 0x91;
constexpr std::uint8_t kUnknownType = 0x93;
constexpr std::uint8_t kNoDigit = 0xF;

std::uint8_t DigitOf(char character) noexcept
{
    return character >= '0' && character <= '9' ? static_cast<std::uint8_t>(character - '0') : 0;
}

} // namespace

bool IsDialableNumber(std::wstring_view number) noexcept
{
    if (number.starts_with(L'+'))
        number.remove_prefix(1);
    return !number.empty() && std::ranges::all_of(number, [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

Orv::Bytes DialNumberValues(std::string_view number)
{
    const bool international = number.starts_with('+');
    if (international)
        number.remove_prefix(1);

    const std::size_t pairs = (number.size() + 1) / 2;
    Orv::Bytes values{static_cast<std::uint8_t>(1 + (number.size() + 2) / 2),
                      international ? kInternational : kUnknownType};
    for (std::size_t pair = 0; pair < pairs; ++pair) {
        const std::size_t first = 2 * pair;
        const std::uint8_t second = first + 1 < number.size() ? DigitOf(number[first + 1]) : kNoDigit;
        values.push_back(static_cast<std::uint8_t>(DigitOf(number[first]) | (second << 4U)));
    }
    if (number.size() % 2 == 0)
        values.push_back(kNoDigit);
    if (values.size() < kValues)
        values.resize(kValues, 0);
    return values;
}
