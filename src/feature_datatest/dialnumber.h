#pragma once

// The number that a circuit-switched link dials, as the socket server takes it.

#include "message/bytes.h"

#include <string_view>

/// Digits, with a plus sign before them or not.
bool IsDialableNumber(std::wstring_view number) noexcept;

/// The values of the number sub-block: the count of the values in use after this one, the type of number,
/// the digits in pairs with the first in the low half, a 0xF half after the last, and zeros up to 13 values.
/// A number of more than 21 digits gives more than 13 values, which the sub-block does not take.
Orv::Bytes DialNumberValues(std::string_view number);
