#include "feature_sms/gsm7bit.h"

#include <cstdint>

namespace {

constexpr unsigned kBitsPerCharacter = 7;
constexpr unsigned kBitsPerByte = 8;
constexpr unsigned kCharacterMask = 0x7F;

} // namespace

Orv::Bytes PackGsm7Bit(std::string_view text)
{
    Orv::Bytes packed(kBitsPerCharacter * text.size() / kBitsPerByte + 1);
    std::size_t bit = 0;
    for (const char character : text) {
        const unsigned value = static_cast<unsigned char>(character) & kCharacterMask;
        const std::size_t byte = bit / kBitsPerByte;
        const unsigned shift = bit % kBitsPerByte;
        packed[byte] |= static_cast<std::uint8_t>(value << shift);
        // A character that crosses into the next byte; the last one's high bits may fall into the extra byte.
        if (shift > kBitsPerByte - kBitsPerCharacter)
            packed[byte + 1] |= static_cast<std::uint8_t>(value >> (kBitsPerByte - shift));
        bit += kBitsPerCharacter;
    }
    return packed;
}

std::string UnpackGsm7Bit(Orv::ByteView data)
{
    const std::size_t count = kBitsPerByte * data.size() / kBitsPerCharacter;
    std::string text;
    text.reserve(count);
    for (std::size_t character = 0; character < count; ++character) {
        const std::size_t bit = character * kBitsPerCharacter;
        const std::size_t byte = bit / kBitsPerByte;
        const unsigned shift = bit % kBitsPerByte;
        unsigned value = unsigned{data[byte]} >> shift;
        if (shift > kBitsPerByte - kBitsPerCharacter)
            value |= unsigned{data[byte + 1]} << (kBitsPerByte - shift);
        value &= kCharacterMask;
        if (value == 0)
            break;
        text += static_cast<char>(value);
    }
    return text;
}
