#include "feature_sms/smsaddress.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

constexpr std::uint8_t kInternational = 0x91;
constexpr std::uint8_t kUnknownType = 0x81;
constexpr std::uint8_t kOddFiller = 0xF0;
constexpr unsigned kNibble = 4;

bool IsDigit(wchar_t character) noexcept
{
    return character >= L'0' && character <= L'9';
}

std::string_view WithoutPlus(std::string_view number) noexcept
{
    return number.starts_with('+') ? number.substr(1) : number;
}

/// A number that is only a plus sign passes the argument checks, and is refused here with a text that says
/// what is missing.
std::string_view Digits(std::string_view number, const char* name)
{
    const std::string_view digits = WithoutPlus(number);
    if (digits.empty())
        throw std::out_of_range(std::string(name) + " has no digits after its plus sign");
    return digits;
}

Orv::Bytes Joined(Orv::Bytes head, const Orv::Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

} // namespace

Orv::Bytes SemiOctets(std::string_view digits)
{
    Orv::Bytes bytes;
    for (std::size_t at = 0; at < digits.size(); at += 2) {
        const auto first = static_cast<std::uint8_t>(digits[at] - '0');
        const auto second = at + 1 < digits.size()
                                ? static_cast<std::uint8_t>((digits[at + 1] - '0') << kNibble)
                                : kOddFiller;
        bytes.push_back(static_cast<std::uint8_t>(first | second));
    }
    return bytes;
}

bool IsPhoneNumber(std::wstring_view number) noexcept
{
    if (number.starts_with(L'+'))
        number.remove_prefix(1);
    return std::ranges::all_of(number, IsDigit);
}

Orv::Bytes DestinationAddress(std::string_view number)
{
    const std::string_view digits = Digits(number, "the destination");
    const std::uint8_t type = number.starts_with('+') ? kInternational : kUnknownType;
    return Joined({static_cast<std::uint8_t>(digits.size()), type}, SemiOctets(digits));
}

Orv::Bytes ServiceCentreAddress(std::string_view number)
{
    const Orv::Bytes semiOctets = SemiOctets(Digits(number, "the service centre"));
    return Joined({static_cast<std::uint8_t>(semiOctets.size() + 1), kInternational}, semiOctets);
}
