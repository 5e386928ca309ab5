// The parts of short messages that need no COM: packing, addresses and cause tables.

#include "feature_sms/gsm7bit.h"
#include "feature_sms/smsaddress.h"
#include "feature_sms/smscauses.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

std::string Packed(std::string_view text)
{
    return ToHex(PackGsm7Bit(text));
}

// The hex text is turned into bytes first, so a case can hold zero bytes without ending its own
// string.
std::string Unpacked(const std::string& hex)
{
    return UnpackGsm7Bit(FromHex(hex));
}

TEST(Gsm7Bit, PacksSevenBitsACharacterWithOneByteMoreThanTheBitsNeed)
{
    // Characters fill the bytes from the low bits up. With h = 0x68 and i = 0x69, the lowest bit
    // of i becomes bit 7 of the first byte, giving E8, and its other six bits make 34.
    EXPECT_EQ(Packed("hi"), "E8 34");
    EXPECT_EQ(Packed("Hello"), "C8 32 9B FD 06");
    EXPECT_EQ(Packed(""), "00");
    EXPECT_EQ(Packed("a"), "61");
    // Eight characters fill seven bytes exactly, and still get an eighth.
    EXPECT_EQ(Packed("abcdefgh"), "61 F1 98 5C 36 9F D1 00");
    // Bit 7 is dropped, with no table: 0xE9 is packed as 0x69.
    EXPECT_EQ(Packed("\xE9"), Packed("i"));
    // 34170 * 7 = 239190 bits, which is 29898 whole bytes and six bits more. The size is the whole
    // bytes plus one.
    EXPECT_EQ(PackGsm7Bit(std::string(34170, 'x')).size(), 29899U);
}

TEST(Gsm7Bit, UnpacksEveryWholeValueUpToTheFirstZero)
{
    EXPECT_EQ(Unpacked("E8 34"), "hi");
    EXPECT_EQ(Unpacked("C8 32 9B FD 06"), "Hello");
    EXPECT_EQ(Unpacked("61 F1 98 5C 36 9F D1 00"), "abcdefgh");
    // Seven bytes hold eight values; the last one is whole.
    EXPECT_EQ(Unpacked("61 F1 98 5C 36 9F D1"), "abcdefgh");
    EXPECT_EQ(Unpacked("68 00 34"), "h");
    EXPECT_EQ(Unpacked(""), "");
    EXPECT_EQ(Unpacked("80"), "");
}

TEST(Gsm7Bit, UnpacksLongDataWhole)
{
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += static_cast<char>('A' + i % 26);
    // 600 characters fill exactly 525 bytes, and the extra byte completes a 601st value of zero,
    // which ends the text instead of adding to it.
    EXPECT_EQ(UnpackGsm7Bit(PackGsm7Bit(text)), text);
}

TEST(SmsAddress, GivesTheLengthTheTypeAndTheDigitsInSemiOctets)
{
    // The destination's length counts digits, the service centre's counts the bytes after it, type
    // included: 12345 gives 05 and 04. A plus makes the type 91; without it the destination has 81
    // and the service centre still 91.
    const struct
    {
        const char* number;
        const char* destination;
        const char* serviceCentre;
    } kCases[] = {
        {"+123", "03 91 21 F3", "03 91 21 F3"},
        {"012", "03 81 10 F2", "03 91 10 F2"},
        {"+1234", "04 91 21 43", "03 91 21 43"},
        {"12345", "05 81 21 43 F5", "04 91 21 43 F5"},
        {"7", "01 81 F7", "02 91 F7"},
        {"+358401234567890123", "12 91 53 48 10 32 54 76 98 10 32", "0A 91 53 48 10 32 54 76 98 10 32"},
    };
    for (const auto& each : kCases) {
        SCOPED_TRACE(each.number);
        EXPECT_EQ(ToHex(DestinationAddress(each.number)), each.destination);
        EXPECT_EQ(ToHex(ServiceCentreAddress(each.number)), each.serviceCentre);
    }
    // A plus without digits throws here although IsPhoneNumber accepts it, so passing that check
    // does not mean that an address can be built.
    EXPECT_THROW(DestinationAddress("+"), std::out_of_range);
    EXPECT_THROW(ServiceCentreAddress("+"), std::out_of_range);
}

TEST(SmsAddress, AcceptsDigitsAfterOneLeadingPlusOnly)
{
    for (const wchar_t* good : {L"0", L"+0", L"+358401234567", L"0123456789", L"+", L""})
        EXPECT_TRUE(IsPhoneNumber(good)) << good;
    for (const wchar_t* bad : {L"++1", L"1+2", L"12 34", L"12-34", L"*31#", L"1a", L"\x0661", L"\xFF11"})
        EXPECT_FALSE(IsPhoneNumber(bad)) << bad;
}

TEST(SmsCauses, MapTheListedCausesAndGatherTheRest)
{
    // A listed cause is added to its table's base, so 19 gives 0x841C1100 + 0x13. An unlisted one
    // gives the base itself, and 0 is success.
    const struct
    {
        ZvCode (*table)(std::uint8_t) noexcept;
        std::uint8_t cause;
        unsigned long code;
    } kCases[] = {
        {SmsCommonCauseToHResult, 0, 0},
        {SmsCommonCauseToHResult, 1, 0x841C1101},
        {SmsCommonCauseToHResult, 5, 0x841C1105},
        {SmsCommonCauseToHResult, 19, 0x841C1113},
        {SmsCommonCauseToHResult, 20, 0x841C1100},
        {SmsCommonCauseToHResult, 255, 0x841C1100},
        {SmsGsmCauseToHResult, 0, 0},
        {SmsGsmCauseToHResult, 1, 0x841C1201},
        {SmsGsmCauseToHResult, 21, 0x841C1215},
        {SmsGsmCauseToHResult, 239, 0x841C12EF},
        {SmsGsmCauseToHResult, 2, 0x841C1200},
        {SmsGsmCauseToHResult, 129, 0x841C1200},
        {SmsGsmCauseToHResult, 200, 0x841C1200},
        {SmsGsmCauseToHResult, 255, 0x841C1200},
    };
    for (const auto& each : kCases)
        EXPECT_EQ(static_cast<unsigned long>(each.table(each.cause)), each.code) << int{each.cause};

    int listed = 0;
    // The int can pass 255 and end the loop, where a std::uint8_t would wrap to 0.
    for (int cause = 1; cause < 256; ++cause)
        listed += SmsGsmCauseToHResult(static_cast<std::uint8_t>(cause)) != ZV_E_SMS_GSM_CAUSE;
    EXPECT_EQ(listed, 51);
}

} // namespace
