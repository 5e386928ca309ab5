#include "messages/wire.h"
#include "zv_server/helpers/decoder.h"
#include "zv_server/helpers/encoder.h"

#include <gmock/gmock.h>

#include <functional>
#include <memory>

namespace {

using namespace Orv::ServerApi;
using Reference = CFieldReference;

constexpr std::uint8_t kResource = 9;
constexpr auto kNoSuchType = static_cast<ECharacterType>(4);

/// The action's text, or else the error that it raises.
std::string Outcome(const std::function<std::string()>& action)
{
    std::string result;
    const std::string error = ErrorOf([&] { result = action(); });
    return error == "no error" ? result : error;
}

std::string Written(const std::function<void(CEncoder&)>& write, ECodecKind kind = kStructure)
{
    return Outcome([&] {
        CEncoder encoder("f", {}, kind, kResource);
        write(encoder);
        return ToHex(*encoder.Finish());
    });
}

Reference ReserveByte(CEncoder& encoder)
{
    return encoder.ReserveField(kBigEndian, 8);
}

/// The number that `read` gives, or else the error.
template <class Reader>
std::string Read(const std::string& hex, Reader read, ECodecKind kind = kStructure)
{
    return Outcome([&] {
        const auto bytes = FromHex(hex);
        CDecoder decoder("f", {}, kind, bytes, kResource);
        return std::to_string(read(decoder));
    });
}

TEST(Versions, WindowComparesMajorFirstAndLeavesOutItsEnd)
{
    const CVersionWindow window{{7, 10}, {8, 1}};
    for (const CXasVersion inside : {CXasVersion(7, 10), {7, 256}, {8, 0}})
        EXPECT_TRUE(window.Contains(inside)) << inside.GetMajor() << '.' << inside.GetMinor();
    for (const CXasVersion outside : {CXasVersion(6, 11), {7, 9}, {8, 1}, {9, 0}})
        EXPECT_FALSE(window.Contains(outside)) << outside.GetMajor() << '.' << outside.GetMinor();
}

TEST(Encoder, NumbersFitTheirWidthOrFail)
{
    const struct
    {
        bool isSigned;
        EByteOrder order;
        unsigned width;
        std::int32_t value;
        const char* outcome;
    } cases[] = {
        {false, kBigEndian, 8, 255, "FF"},
        {false, kBigEndian, 8, 256, "84030024: f | 256 | 8"},
        {false, kBigEndian, 16, 65536, "84030024: f | 65536 | 16"},
        {false, kBigEndian, 32, 0x01020304, "01 02 03 04"},
        {false, kLittleEndian, 32, 0x01020304, "04 03 02 01"},
        {false, kBigEndian, 32, -1, "FF FF FF FF"},
        {true, kBigEndian, 8, -128, "80"},
        {true, kBigEndian, 8, -129, "84030023: f | -129 | 8"},
        {true, kBigEndian, 8, 128, "84030023: f | 128 | 8"},
        {true, kLittleEndian, 16, -2, "FE FF"},
    };
    for (const auto& each : cases) {
        const auto write = [&](CEncoder& encoder) {
            if (each.isSigned)
                encoder.WriteSigned(each.order, each.width, each.value);
            else
                encoder.WriteUnsigned(each.order, each.width, static_cast<std::uint32_t>(each.value));
        };
        EXPECT_EQ(Written(write), each.outcome);
    }
}

TEST(Encoder, HalfBytesArePackedFromTheTopAndCutToSize)
{
    const auto write = [](CEncoder& encoder) {
        for (const std::uint32_t half : {0x1U, 0xF2U, 0x3U, 0x4U})
            encoder.WriteBits(4, half);
    };
    EXPECT_EQ(Written(write), "12 34");
}

TEST(Encoder, FinishWritesTheLengthOrRefusesTheSize)
{
    const struct
    {
        ECodecKind kind;
        unsigned lengthWidth;
        unsigned bodySize;
        std::string outcome;
    } cases[] = {
        {kMessage, 0, 0xFFFD, Hex("00 00 10 09 FF FF 00 00 | 00*65533")},
        {kMessage, 0, 0xFFFE, "8403001F: f | 64"},
        {kSubBlock, 8, 251, Hex("FC 00*251")},
        {kSubBlock, 8, 255, "84030021: f | 256"},
        {kSubBlock, 8, 5, "84030020: f | 6"},
        {kSubBlock, 16, 258, Hex("01 04 00*258")},
        {kSubBlock, 16, 65534, "84030021: f | 65536"},
        {kSubBlock, 32, 0, "8403001C: f | 32-bit sub block IDs"},
    };
    for (const auto& each : cases) {
        const auto write = [&](CEncoder& encoder) {
            if (each.kind == kSubBlock)
                encoder.BeginSubBlockLength(kBigEndian, each.lengthWidth);
            encoder.WriteFiller(8 * each.bodySize);
        };
        EXPECT_EQ(Written(write, each.kind), each.outcome);
    }
}

TEST(FieldReferences, ValuePassesItsLinksAndMustFitTheField)
{
    using Link = Reference (*)(Reference);
    const Link none = [](Reference field) { return field; };
    const Link chain = [](Reference field) {
        return Reference::Minus(Reference::Times(std::move(field), 2), 1);
    };
    const Link quarter = [](Reference field) { return Reference::DividedBy(std::move(field), 4); };
    const Link bits = [](Reference field) {
        field.SetValue(1);
        return Reference::Bits(std::move(field), 3, 2);
    };
    const struct
    {
        Link link;
        int value;
        const char* outcome;
    } cases[] = {
        {none, 255, "AA FF BB"},  {none, 256, "8403001E: f | 8 | 256"},
        {none, -128, "AA 80 BB"}, {none, -129, "8403001E: f | 8 | -129"},
        {chain, 5, "AA 08 BB"},   {chain, 129, "8403001E: f | 8 | 256"},
        {quarter, 8, "AA 02 BB"}, {quarter, 9, "84030019: 4 | 9"},
        {bits, 3, "AA 0D BB"},    {bits, 4, "8403001E: f | 3 | 4"},
        {bits, -1, "AA 1D BB"},
    };
    for (const auto& each : cases) {
        const auto write = [&](CEncoder& encoder) {
            encoder.WriteUnsigned(kBigEndian, 8, 0xAA);
            const Reference field = each.link(ReserveByte(encoder));
            encoder.WriteUnsigned(kBigEndian, 8, 0xBB);
            field.SetValue(each.value);
        };
        EXPECT_EQ(Written(write), each.outcome);
    }
}

TEST(FieldReferences, NothingIsWrittenOnceTheBytesAreHandedOver)
{
    CEncoder encoder("f", {}, kStructure);
    const Reference field = encoder.ReserveField(kBigEndian, 16);
    encoder.Finish();
    EXPECT_EQ(ErrorOf([&] { field.SetValue(1); }), "8403001D: f | 1 | 0");
}

TEST(Strings, AreWrittenAfterTheirCountOfUnits)
{
    const struct
    {
        ECharacterType type;
        EByteOrder order;
        bool terminate;
        const wchar_t* text;
        const char* outcome;
    } cases[] = {
        {kText8, kBigEndian, false, L"A\xFF", "02 41 FF"},
        {kText8, kBigEndian, false, L"\x100", "8403001B: \xBF | 256"},
        {kBcd, kLittleEndian, false, L"123", "02 21 F3"},
        {kBcd, kBigEndian, false, L"9a F0", "03 9A FF 0F"},
        {kBcd, kBigEndian, false, L"12x", "8403001A: x | 120"},
        {kText16, kBigEndian, true, L"A\x20AC", "03 00 41 20 AC 00 00"},
        {kText16, kLittleEndian, false, L"\x20AC", "01 AC 20"},
        {kUtf8, kBigEndian, false, L"A\xE4", "03 41 C3 A4"},
        {kNoSuchType, kBigEndian, false, L"A", "8403001C: f | Unknown character type"},
    };
    for (const auto& each : cases) {
        const auto write = [&](CEncoder& encoder) {
            encoder.WriteString(each.order, each.type, each.terminate, each.text, ReserveByte(encoder));
        };
        EXPECT_EQ(Written(write), each.outcome);
    }
}

TEST(Strings, AreReadUpToAZeroButTakeTheirWholeField)
{
    const struct
    {
        ECharacterType type;
        EByteOrder order;
        std::size_t length;
        const char* field;
        const wchar_t* text;
    } cases[] = {
        {kText8, kBigEndian, 6, "41 E4 00 43 44 45", L"A\xE4"},
        {kText16, kBigEndian, 3, "20 AC 00 00 00 42", L"\x20AC"},
        {kText16, kLittleEndian, 1, "AC 20", L"\x20AC"},
        {kBcd, kLittleEndian, 3, "21 00 F3", L"12003F"},
        {kBcd, kBigEndian, 1, "1A", L"1A"},
        {kUtf8, kBigEndian, 3, "41 C3 A4", L"A\xE4"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.field);
        const auto bytes = FromHex(each.field + std::string(" EE"));
        CDecoder decoder("f", {}, kStructure, bytes);
        EXPECT_EQ(decoder.ReadString(each.order, each.type, each.length), each.text);
        EXPECT_EQ(decoder.ReadByte(), 0xEE);
    }

    for (const auto type : {kText8, kBcd, kText16, kUtf8, kNoSuchType}) {
        EXPECT_EQ(Read("41 C3", [&](CDecoder& d) { return d.ReadString(kBigEndian, type, 3).size(); }),
                  type == kNoSuchType ? "8403000E: f | Unknown character type" : "84030016: f");
    }
}

TEST(Decoder, ChecksSizeThenResourceThenLengthOfAMessage)
{
    const auto start = [](CDecoder& decoder) { return decoder.CheckEnd(); };
    EXPECT_EQ(Read("00 10 00 02 00 03 00", start, kMessage), "8403000B: f | 8");
    EXPECT_EQ(Read("00 10 00 02 00 03 00 00", start, kMessage), "8403000C: f | 9 | 2");
    EXPECT_EQ(Read("00 10 00 09 00 03 00 00", start, kMessage), "8403000D: f | 2 | 3");
    EXPECT_EQ(Read("00 10 00 09 01 02 00 00 FF*256", start, kMessage), "8");
}

TEST(Decoder, ReadsNumbersAndNeverPassesTheEnd)
{
    EXPECT_EQ(Read("00 00 01 02", [](CDecoder& d) { return d.ReadUnsigned(kBigEndian, 32); }), "258");
    EXPECT_EQ(Read("02 01 00 00", [](CDecoder& d) { return d.ReadUnsigned(kLittleEndian, 32); }), "258");
    EXPECT_EQ(Read("00 00 00", [](CDecoder& d) { return d.ReadUnsigned(kBigEndian, 32); }), "84030016: f");
    EXPECT_EQ(Read("80 00", [](CDecoder& d) { return d.ReadSigned(kBigEndian, 16); }), "-32768");
    EXPECT_EQ(Read("00 01 00 00", [](CDecoder& d) { return d.ReadCount16(kBigEndian, 32); }),
              "84030008: 65536 | 65535");

    const auto peek = [](CDecoder& decoder) { return decoder.Peek(16); };
    EXPECT_EQ(Read("01", peek), "84030016: f");
    EXPECT_EQ(Read("", peek), "84030010: f");

    const auto bytes = FromHex("12 34");
    CDecoder decoder("f", {}, kStructure, bytes);
    EXPECT_EQ(decoder.Peek(16), 0x1234U);
    EXPECT_EQ(decoder.ReadBits(4), 1U);
    EXPECT_EQ(decoder.ReadBits(4), 2U);
    decoder.SkipFiller(24);
    EXPECT_EQ(decoder.CheckEnd(), 2U);
}

TEST(Decoder, SubBlockEndsAtItsLengthAfterNothingButZeros)
{
    const auto readSixBytes = [](CDecoder& decoder) {
        decoder.ExpectSubBlockId(kBigEndian, 8, 7);
        decoder.ReadSubBlockLength(kBigEndian, 8);
        decoder.ReadUnsigned(kBigEndian, 32);
        return decoder.CheckEnd();
    };
    const std::pair<const char*, const char*> cases[] = {
        {"07 08 FF*4 00 00 | FF", "8"},
        {"07 08 FF*4 00 01", "84030012: f | 6 | 8"},
        {"07 04 FF*4 00 00", "84030012: f | 6 | 4"},
        {"07 09 FF*4 00 00", "84030015: f | 9 | 8"},
        {"06 08 FF*4 00 00", "8403000F: f | 6"},
    };
    for (const auto& [bytes, outcome] : cases)
        EXPECT_EQ(Read(bytes, readSixBytes, kSubBlock), outcome);
}

TEST(Decoder, CountsRoundUpAndNeverGoNegative)
{
    EXPECT_EQ(CFieldSize(5).DivideRoundingUp(2).ToUInt16(), 3);
    EXPECT_EQ(CFieldSize(4).DivideRoundingUp(2).ToUInt16(), 2);
    EXPECT_EQ(ErrorOf([] { CFieldSize(1).DivideRoundingUp(0); }), "84030006");
    EXPECT_EQ(ErrorOf([] { CFieldSize(0).Plus(-1).ToUInt16(); }), "84030008: -1 | 65535");
}

/// A sub-block with a secret text between two plain bytes, followed by those it nests.
class CLogin : public CBlockImpl
{
public:
    explicit CLogin(std::wstring password, std::vector<CLogin*> nested = {})
        : CBlockImpl(kInfo), m_password(std::move(password)), m_nested(std::move(nested))
    {}

private:
    static constexpr CClassInfo kInfo{.name = "CLogin", .id = 7, .header = kShortHeader};

    void WriteFields(CEncoder& encoder) override
    {
        const Reference length = ReserveByte(encoder);
        encoder.BeginSecret();
        encoder.WriteString(kBigEndian, kText8, false, m_password, length);
        encoder.EndSecret();
        encoder.WriteUnsigned(kBigEndian, 8, 0xEE);
        encoder.PadToAlignment(32);
        for (CLogin* each : m_nested)
            encoder.EncodeSubBlock(*each, true);
    }

    void Reset(const CDecoder& /*decoder*/) override {}
    void ReadFields(CDecoder& /*decoder*/) override {}

    std::wstring m_password;
    std::vector<CLogin*> m_nested;
};

TEST(Secrets, AreMaskedAtTheirOffsetsThroughEveryLevel)
{
    CLogin inner(L"DEFG");
    CLogin middle(L"", {&inner});
    CLogin outer(L"AB", {&middle});
    outer.GetData(); // Its ranges must not pile up.

    const auto bytes = outer.GetData();
    EXPECT_EQ(ToHex(*bytes), Hex("07 14 02 41 42 EE 00 00 | 07 0C 00 EE | 07 08 04 44 45 46 47 EE"));
    EXPECT_EQ(outer.GetSecrets().size(), 3U);
    EXPECT_EQ(ToHex(Orv::Communication::WithoutSecrets(*bytes, outer.GetSecrets())),
              Hex("07 14 02 00 00 EE 00 00 | 07 0C 00 EE | 07 08 04 00 00 00 00 EE"));
    EXPECT_EQ(ToHex(Orv::Communication::WithoutSecrets(Orv::Slice(*bytes, 0, 4), outer.GetSecrets())),
              "07 14 02 00");
}

TEST(Secrets, AreNotQuotedByErrors)
{
    const std::pair<void (*)(CEncoder&), const char*> cases[] = {
        {[](CEncoder& e) { e.WriteString(kBigEndian, kText8, false, L"\x20AC", ReserveByte(e)); },
         "8403001B: \xBF | 0"},
        {[](CEncoder& e) { e.WriteString(kBigEndian, kBcd, false, L"x", ReserveByte(e)); },
         "8403001A: \xBF | 0"},
        {[](CEncoder& e) { e.EncodeFixedArray(kBigEndian, 8, {300}, 1); }, "84030024: f | 0 | 8"},
        {[](CEncoder& e) { e.WriteSigned(kBigEndian, 8, 300); }, "84030023: f | 0 | 8"},
        {[](CEncoder& e) {
             e.EndSecret();
             e.WriteUnsigned(kBigEndian, 8, 300);
         },
         "84030024: f | 300 | 8"},
    };
    for (const auto& each : cases) {
        const auto write = [&](CEncoder& encoder) {
            encoder.BeginSecret();
            each.first(encoder);
        };
        EXPECT_EQ(Written(write), each.second);
    }
}

TEST(CountingPtr, LastOwnerDeletesThePointee)
{
    using Token = std::shared_ptr<int>;
    const Token token = std::make_shared<int>();
    counting_ptr<Token> last;
    {
        const counting_ptr<Token> first(std::make_unique<Token>(token));
        counting_ptr<Token> copy = first;
        EXPECT_EQ(&*copy, &*first);
        last = std::move(copy);
    }
    const auto& same = last;
    last = same;
    EXPECT_EQ(token.use_count(), 2);

    last = {};
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_THAT([&] { *last; }, testing::ThrowsMessage<std::logic_error>("use of NULL counting_ptr"));
}

} // namespace
