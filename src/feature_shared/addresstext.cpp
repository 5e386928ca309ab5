#include "feature_shared/addresstext.h"

#include <limits>

namespace {

constexpr std::size_t kIpv4Size = 4;

std::optional<std::uint8_t> ParseByte(std::wstring_view digits)
{
    // The system's conversion reads "010" as 8 and refuses "08": a script that wrote either meant something
    // that no conversion can be sure of.
    if (digits.empty() || (digits.size() > 1 && digits.front() == L'0'))
        return std::nullopt;

    int value = 0;
    for (const wchar_t digit : digits) {
        if (digit < L'0' || digit > L'9')
            return std::nullopt;
        value = value * 10 + (digit - L'0');
        if (value > std::numeric_limits<std::uint8_t>::max())
            return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace

std::wstring FormatDottedAddress(Orv::ByteView bytes)
{
    std::string text;
    for (const std::uint8_t byte : bytes)
        text += (text.empty() ? "" : ".") + std::to_string(byte);
    return {text.begin(), text.end()};
}

std::wstring FormatDottedAddress(std::span<const std::uint32_t> bytes)
{
    return FormatDottedAddress(Orv::Bytes(bytes.begin(), bytes.end()));
}

std::optional<Orv::Bytes> ParseDottedAddress(std::wstring_view text)
{
    Orv::Bytes bytes;
    for (;;) {
        const std::size_t dot = text.find(L'.');
        const std::optional<std::uint8_t> byte = ParseByte(text.substr(0, dot));
        if (!byte)
            return std::nullopt;
        bytes.push_back(*byte);
        if (dot == std::wstring_view::npos)
            return bytes;
        text.remove_prefix(dot + 1);
    }
}

std::optional<Orv::Bytes> ParseIpv4Address(std::wstring_view text)
{
    std::optional<Orv::Bytes> bytes = ParseDottedAddress(text);
    return bytes && bytes->size() == kIpv4Size ? bytes : std::nullopt;
}
