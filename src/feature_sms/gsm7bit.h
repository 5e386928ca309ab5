#pragma once

// The GSM 7-bit default packing of short message texts. Both work on the bytes of a code page as they are:
// no alphabet table maps them, and bit 7 of each byte is dropped.

#include "message/bytes.h"

#include <string>
#include <string_view>

/// Seven bits per character, the first character's lowest bit in bit 0 of the first byte. Gives
/// 7 * n / 8 + 1 bytes for n characters, so a text whose length is a multiple of 8 ends with a zero byte of
/// its own, and an empty text gives one zero byte: phones have been fed that way.
Orv::Bytes PackGsm7Bit(std::string_view text);

/// Every whole 7-bit value of `data`, up to the first that is 0: that ends the text, and so do the fill bits.
/// Data of any length is unpacked whole.
std::string UnpackGsm7Bit(Orv::ByteView data);
