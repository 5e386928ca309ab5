// Exceptions are slow under emulation, so the sweep leaves out inputs that can only repeat an earlier one's
// path. The fuzzer has no such limits.

#include "message/header.h"
#include "messages/decodables.h"
#include "messages/wire.h"

#include <gtest/gtest.h>

namespace {

using namespace Orv;

/// TrySetData's short cut sees no byte of a message beyond these.
constexpr std::size_t kHeaderSize = Header::kSubMessageId + 1;

/// `damage` is the offset of the first byte that differs from the class's sample.
testing::AssertionResult Withstands(const CDecodable& type, ByteView bytes, std::size_t damage)
{
    const ECheck check = type.isMessage && damage <= kHeaderSize ? ECheck::kTrySetDataToo : ECheck::kSetData;
    if (const auto fault = FindFault(type, bytes, check))
        return testing::AssertionFailure() << type.name << " given " << ToHex(bytes) << ": " << *fault;
    return testing::AssertionSuccess();
}

TEST(Sweep, EverySampleDecodes)
{
    for (const CDecodable& type : Decodables()) {
        const Bytes sample = FromHex(type.sample);
        EXPECT_EQ(ErrorOf([&] { type.make()->SetData(sample); }), "no error")
            << type.name << ": " << type.sample;
        EXPECT_TRUE(type.make()->TrySetData(sample)) << type.name;
    }
}

TEST(Sweep, TruncatedInputDecodesOrRaisesADecodingError)
{
    for (const CDecodable& type : Decodables()) {
        for (Bytes bytes = FromHex(type.sample); !bytes.empty();) {
            bytes.pop_back();
            if (type.isMessage) {
                if (bytes.size() <= kHeaderSize) {
                    ASSERT_TRUE(Withstands(type, bytes, bytes.size()));
                }
                MendLength(bytes);
            }
            ASSERT_TRUE(Withstands(type, bytes, bytes.size()));
        }
    }
}

TEST(Sweep, AlteredInputDecodesOrRaisesADecodingError)
{
    for (const CDecodable& type : Decodables()) {
        const Bytes sample = FromHex(type.sample);
        for (std::size_t offset = 0; offset < sample.size(); ++offset) {
            // As a count or a length: none, one too many, and far too many.
            for (const int value : {0, sample[offset] + 1, 0xFF}) {
                Bytes bytes = sample;
                bytes[offset] = static_cast<std::uint8_t>(value);
                ASSERT_TRUE(Withstands(type, bytes, offset));
            }
        }
    }
}

TEST(Sweep, TrySetDataAgreesWithSetDataOnEveryOtherMessage)
{
    for (const CDecodable& other : Decodables()) {
        const Bytes sample = FromHex(other.sample);
        for (const CDecodable& type : Decodables()) {
            if (type.isMessage && other.isMessage) {
                ASSERT_TRUE(Withstands(type, sample, 0));
            }
        }
    }
}

// SetData meets the length and the version first, and neither of their errors means another message.
TEST(Sweep, TrySetDataAgreesWithSetDataWhenAnotherIdIsNotTheFirstFault)
{
    for (const CDecodable& type : Decodables()) {
        if (!type.isMessage)
            continue;
        Bytes bytes = FromHex(type.sample);
        ++bytes[Header::kMessageId];
        ASSERT_EQ(FindFault(type, bytes, ECheck::kTrySetDataToo, ServerApi::CXasVersion(0, 0)), std::nullopt)
            << type.name;
        ASSERT_TRUE(Withstands(type, Slice(bytes, 0, bytes.size() - 1), 0));
        bytes.push_back(0);
        ASSERT_TRUE(Withstands(type, bytes, 0));
    }
}

TEST(Sweep, EveryViewReadsItsSampleAndEachShorterOneByItsRule)
{
    for (const CViewType& type : Views()) {
        for (Bytes bytes = FromHex(type.sample);; bytes.pop_back()) {
            ASSERT_EQ(type.findFault(bytes), std::nullopt) << type.name << " given " << ToHex(bytes);
            if (bytes.empty())
                break;
        }
    }
}

} // namespace
