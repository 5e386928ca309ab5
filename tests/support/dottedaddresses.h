#pragma once

// Dotted addresses as a script may write them, for every method that takes one. The system's own conversion
// reads a number with a leading zero as octal, "010" as 8, and refuses "08" outright, so such a text has no
// one meaning and is refused. A part that is 0 alone has one.

struct CDottedAddress
{
    const wchar_t* text;
    /// The four bytes sent, for FromHex; null for a text that is refused before anything is sent.
    const char* bytes;
};

inline constexpr CDottedAddress kDottedAddresses[] = {
    {L"010.0.0.1", nullptr}, {L"10.00.0.1", nullptr},        {L"10.0.010.1", nullptr},
    {L"10.0.0.08", nullptr}, {L"0.10.100.0", "00 0A 64 00"}, {L"0.0.0.0", "00 00 00 00"},
};
