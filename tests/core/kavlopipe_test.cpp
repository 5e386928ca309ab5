#include "feature_gpdsdata/kavlopipe.h"
#include "support/coretest.h"
#include "zv_common/communicationstream/orvcommunicationstream.h"

#include <memory>

namespace {

using Orv::Communication::CKavloPipe;
using Orv::Communication::CStream;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::uint8_t kNamingService = 0xDB;
constexpr DWORD kUnexpected = 0xFFFFFFFE;

/// A pipe on a stream of its own, which is the whole of what it is given.
class Pipe : public CCoreTest
{
protected:
    /// The filter words that the transport was given since the last call, in turn.
    std::vector<std::vector<DWORD>> TakeFilters()
    {
        std::vector<std::vector<DWORD>> filters;
        for (const CTransportCall& call : TakeTransportCalls()) {
            if (call.name == "VRDDefineFilter")
                filters.push_back(call.arguments);
            else if (call.name == "VRDClearFilter")
                filters.emplace_back();
        }
        return filters;
    }

    std::uint8_t OwnObject()
    {
        std::uint8_t object = 0;
        EXPECT_EQ(stream->ObjectID(&object), 0x04000000);
        return object;
    }

    std::shared_ptr<CStream> stream =
        std::make_shared<CStream>(host.link->GetUnknown(), L"Own", 16384, &ownLog, 1);
    CKavloPipe pipe{0x000201D9, [this] { return stream; }, &ownLog};
};

TEST_F(Pipe, ConnectsEnablesCarriesAndRemoves)
{
    // A connect request that reports a failure is answered with nothing.
    phone.Expect(kPipeServer, "00 00 00 00 2C 04 00 10 ?? 00 00").Reply("40 07 01");
    EXPECT_OK(pipe.CreateKavloPipe(0x2C));
    EXPECT_EQ(phone.GetRequests().back().at(17), OwnObject());
    EXPECT_FAILS(pipe.ConnectKavloPipe(), kUnexpected);
    EXPECT_EQ(phone.GetRequests().size(), 1U);

    // Nor is a creation that names another pipe taken, once the connection is answered.
    phone.Reply("40 07 00");
    phone.Expect(kPipeServer, "41 07 00").Reply("01 08 00");
    EXPECT_FAILS(pipe.ConnectKavloPipe(), kUnexpected);

    phone.Reply("40 07 00");
    phone.Expect(kPipeServer, "41 07 00").Reply("01 07 00").Reply("61 07");
    EXPECT_OK(pipe.ConnectKavloPipe());
    EXPECT_EQ(pipe.GetPipeHandle(), 7);

    phone.Expect(kPipeServer, "06 07 00").Reply("46 07");
    phone.Expect(kPipeServer, "47 07 00").Reply("07 07 00").Reply("64 07");
    TakeFilters();
    EXPECT_OK(pipe.EnableKavloPipe());
    EXPECT_THAT(TakeFilters(), ElementsAre(ElementsAre(0x10000001, 3, 0x10000002, 0xD9, 0x10000200,
                                                       0x10000001, 9, 0x10000002, 0x20)));

    // Data without bytes is the handle alone. From now on the GPDS server is not heard; the pipe's data is,
    // if the buffer holds it with room to spare.
    phone.Expect(kPipeServer, "20 07").ReplyFrom(kGpdsServer, "1A 01").Reply("20 07 AA BB");
    EXPECT_OK(pipe.SendData({}));
    EXPECT_EQ(phone.GetRequests().back().size(), 11U);
    std::array<std::uint8_t, 4> buffer{};
    std::size_t length = 0;
    EXPECT_FAILS(pipe.ReceiveData(std::span(buffer).first(3), length), 0xFFFFFFFA);
    phone.Reply("20 07 AA BB");
    EXPECT_OK(pipe.ReceiveData(buffer, length));
    EXPECT_EQ(length, 3U);
    EXPECT_THAT(buffer, ElementsAre(0x07, 0xAA, 0xBB, 0x00));

    // The length goes before the data.
    phone.Expect(kPipeServer, "20 07 03 01 02 03").Reply("20 07 CC");
    EXPECT_OK(pipe.SendAndReceive(FromHex("01 02 03"), buffer, length));
    EXPECT_EQ(length, 2U);
    EXPECT_EQ(buffer[1], 0xCC);

    phone.Expect(kPipeServer, "02 07").Reply("42 07");
    phone.Expect(kPipeServer, "43 07 00").Reply("03 07 00");
    EXPECT_OK(pipe.RemoveKavloPipe());
    EXPECT_EQ(pipe.GetPipeHandle(), 0xFF);
    const std::vector<DWORD> none;
    EXPECT_THAT(
        TakeFilters(),
        ElementsAre(
            none, ElementsAre(0x10000001, 3, 0x10000002, 0xD9, 0x10000200, 0x10000001, 9, 0x10000002, 0x42),
            none, ElementsAre(0x10000001, 3, 0x10000002, 0xD9, 0x10000200, 0x10000001, 9, 0x10000002, 0x03),
            none));
}

TEST_F(Pipe, OpensAndClosesThroughTheNamingSide)
{
    phone.Expect(kNamingService, "05 00 00 00 02 01 D9 10 ?? 00").Reply("06 01");
    EXPECT_FAILS(pipe.OpenKavloPipe(), 0xFFFFFFFF);
    EXPECT_EQ(phone.GetRequests().back().at(17), OwnObject());

    phone.Expect(kNamingService, "05 00 00 00 02 01 D9 10 ?? 00")
        .Reply("06 00")
        .ReplyFrom(kPipeServer, "40 09 00");
    phone.Expect(kPipeServer, "41 09 00");
    TakeFilters();
    EXPECT_OK(pipe.OpenKavloPipe());
    EXPECT_EQ(pipe.GetPipeHandle(), 9);
    DWORD checks = 0;
    EXPECT_EQ(stream->GetCheckList(&checks), 0x04000000);
    EXPECT_EQ(checks, 1U);
    EXPECT_THAT(TakeFilters(), ElementsAre(ElementsAre(0x10000001, 3, 0x10000002, 0xD9, 0x10000200,
                                                       0x10000001, 9, 0x10000002, 0x20)));

    phone.Expect(kNamingService, "07 00 00 00 02 01 D9 10 08 00")
        .Reply("08 00")
        .ReplyFrom(kPipeServer, "42 09");
    phone.Expect(kPipeServer, "43 09 00");
    EXPECT_OK(pipe.CloseKavloPipe());
    EXPECT_EQ(pipe.GetPipeHandle(), 0xFF);
    const std::vector<DWORD> none;
    EXPECT_THAT(TakeFilters(),
                ElementsAre(none,
                            ElementsAre(0x10000001, 3, 0x10000002, 0xDB, 0x10000200, 0x10000001, 9,
                                        0x10000002, 0x08, 0x10000400, 0x10000001, 9, 0x10000002, 0x42),
                            none));
}

} // namespace
