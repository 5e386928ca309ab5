#pragma once

// The address bytes of a short message: a length, a type of number, then the digits as semi-octets.

#include "message/bytes.h"

#include <string_view>

/// Digits in pairs: the first of a pair in the low half of its byte, and an odd last digit beside 0xF.
/// Every character must be a digit.
Orv::Bytes SemiOctets(std::string_view digits);

/// False when a character other than a digit follows the one leading plus sign that a number may have.
bool IsPhoneNumber(std::wstring_view number) noexcept;

/// For the destination: the number of digits, then 0x91 for an international number (one that begins with a
/// plus sign) or 0x81. A number without digits throws std::out_of_range.
Orv::Bytes DestinationAddress(std::string_view number);

/// For the service centre: the number of bytes from the type on, then 0x91 whether or not the number begins
/// with a plus sign. A number without digits throws std::out_of_range.
Orv::Bytes ServiceCentreAddress(std::string_view number);
