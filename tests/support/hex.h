#pragma once

#include <cstdint>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

/// "0A FF" gives two bytes, and "00*3" three zero bytes. A "|" may set fields apart.
inline std::vector<std::uint8_t> FromHex(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (word == "|")
            continue;
        std::size_t digits = 0;
        const auto value = static_cast<std::uint8_t>(std::stoul(word, &digits, 16));
        if (digits != 2 || (word.size() > 2 && word[2] != '*'))
            throw std::invalid_argument("not a byte: " + word);
        bytes.insert(bytes.end(), word.size() > 2 ? std::stoul(word.substr(3)) : 1, value);
    }
    return bytes;
}

inline std::string ToHex(std::span<const std::uint8_t> bytes)
{
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t value : bytes)
        text += {kDigits[value >> 4U], kDigits[value & 0xFU], ' '};
    return text.substr(0, text.size() - 1);
}

/// The same bytes in the form that ToHex gives, for comparing.
inline std::string Hex(const std::string& text)
{
    return ToHex(FromHex(text));
}
