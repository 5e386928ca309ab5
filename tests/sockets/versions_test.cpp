#include "sockets/sockettest.h"

namespace {

/// What differs between the socket servers on either side of each boundary. Indications are for link 1 and
/// carry the phone's address, 10.0.0.2, in the sub-block that their version has for it.
struct CVersionCase
{
    Orv::ServerApi::CXasVersion version;
    const char* layout;
    std::string suspended;
    std::string cleared;
    bool acceptsOnRequest;
    const char* close;
};

std::string Indication(const char* fixedPart, std::uint8_t status, const char* subBlock)
{
    char text[64];
    std::snprintf(text, sizeof text, fixedPart, status);
    return std::string(text) + subBlock;
}

// The oldest layout counts its own and shared sub-blocks apart where the newer ones have a count and a field,
// so without shared sub-blocks their bytes agree.
constexpr const char* kOldest = "2A 02 %02X 00 00 | 01 00 | 01 00 04 00 | ";
constexpr const char* kNewer = kOldest;
constexpr const char* kOwnAddress = "2F 08 04 04 0A 00 00 02";
constexpr const char* kSharedAddress = "DE 08 04 04 0A 00 00 02";

CVersionCase Case(std::uint16_t major, std::uint16_t minor, const char* layout, const char* fixedPart,
                  const char* subBlock)
{
    const bool fromVersion7 = major >= 7;
    return {{major, minor},
            layout,
            Indication(fixedPart, 153, subBlock),
            Indication(fixedPart, 157, subBlock),
            fromVersion7,
            fromVersion7 ? "03 05 F0" : "03 05"};
}

class Versions : public CSocketTest, public testing::WithParamInterface<CVersionCase>
{};

INSTANTIATE_TEST_SUITE_P(
    , Versions,
    testing::Values(Case(4, 4, "0.0", kOldest, kOwnAddress), Case(6, 0, "6.0", kNewer, kOwnAddress),
                    Case(7, 0, "6.0", kNewer, kOwnAddress), Case(8, 0, "6.0", kNewer, kOwnAddress),
                    Case(8, 2, "8.02", kNewer, kOwnAddress), Case(9, 0, "8.02", kNewer, kSharedAddress)),
    [](const auto& row) {
        return "V" + std::to_string(row.param.version.GetMajor()) + "_" +
               std::to_string(row.param.version.GetMinor());
    });

TEST_P(Versions, FollowTheNetworkStatusOfTheirOwnLinkInTheLayoutOfTheirVersion)
{
    const CVersionCase& test = GetParam();
    const auto socket = Reserved(17, test.version);
    const auto otherLink = Reserved(17, test.version, 3);
    EXPECT_EQ(host.log->Count("Socket server version: " + std::to_string(test.version.GetMajor()) + "." +
                              std::to_string(test.version.GetMinor())),
              2U);

    phone.Indicate(kSocketServer, test.suspended);
    EXPECT_EQ(host.log->Count("indication coming for worker thread"), 1U)
        << "Only the socket of link 1 takes it";
    EXPECT_EQ(host.log->Count(std::string("Network status ") + test.layout + " indication received: 153"),
              1U);
    EXPECT_TRUE(host.log->WaitFor("Network suspended"));

    // While the network is suspended, a string waits for it to come back.
    std::atomic<bool> isCleared = false;
    phone.Expect(kSocketServer, "18 05 00 00 00 00 02 68 69")
        .Then([&](const auto&) { EXPECT_TRUE(isCleared); })
        .Reply("19 00 05 00 00 00 00 00 02");
    auto sent = std::async(std::launch::async, [&] {
        const Com::CApartment apartment;
        return socket->SendString(Text(L"hi"));
    });
    isCleared = true;
    phone.Indicate(kSocketServer, test.cleared);
    EXPECT_OK(sent.get());
    EXPECT_EQ(host.log->Count("Network suspension cleared"), 1U);
}

TEST_P(Versions, ListenAcceptAndCloseInTheFormOfTheirVersion)
{
    const CVersionCase& test = GetParam();
    const auto socket = Reserved(6, test.version);
    const std::string peer = "04 06 13 89 0A 00 00 01 00*12";
    if (test.acceptsOnRequest) {
        phone.Expect(kSocketServer, "2C 05 0A").Reply("2D 00 05 00");
        phone.Expect(kSocketServer, "73 05").Reply("74 00 05 06 00 00 00 " + peer);
    } else {
        // The listen request has no answer of its own: the server tells of the connection it accepts.
        phone.Expect(kSocketServer, "2C 05").Reply("2E 05 06 " + peer);
    }
    Com::CPtr<IPhoneSocket> accepted;
    ASSERT_OK(CLoadedDll::Query<IPhoneSocket>(socket)->Listen(accepted.Put()));

    long value = 0;
    EXPECT_OK(accepted->get_SocketDescriptor(&value));
    EXPECT_EQ(value, 6);
    EXPECT_OK(accepted->get_LinkIdentifier(&value));
    EXPECT_EQ(value, 1);

    phone.Expect(kSocketServer, test.close).Reply("04 00 05");
    EXPECT_OK(socket->Close(240));

    if (!test.acceptsOnRequest) {
        // A notification for another listening socket is refused, with its bytes.
        phone.Expect(kSocketServer, "2C 00").Reply("2E 09 07 " + peer);
        Com::CPtr<IPhoneSocket> foreign;
        EXPECT_FAILS(CLoadedDll::Query<IPhoneSocket>(socket)->Listen(foreign.Put()), 0x841C0808, "2e,09,07");
        // Listening alone is answered, and the answer counts.
        phone.Expect(kSocketServer, "2C 00").Reply("2D 05 00");
        EXPECT_FAILS(socket->Listen(), 0x841C0705);
    }
}

class OldestServers : public CSocketTest
{};

TEST_F(OldestServers, GiveRawIndicationsWhereTheLayoutFallsShort)
{
    const auto socket = Reserved(17, {4, 2});
    const auto otherLink = Reserved(17, {4, 2}, 3);
    // A link address, which the oldest layout refuses at the version it decodes at; then for link 0, which
    // every socket takes.
    const std::string linkAddress = "27 18 00 00 04 06 00 00 0A 00 00 02 00*12";
    phone.Indicate(kSocketServer, "2A 02 99 00 00 01 00 | 01 00 04 00 | " + linkAddress);
    EXPECT_EQ(host.log->Count("Network status 0. 0 indication coming for worker thread"), 1U);
    phone.Indicate(kSocketServer, "2A 02 9D 00 00 01 00 | 00 00 04 00 | " + linkAddress);
    EXPECT_EQ(host.log->Count("Network status 0. 0 indication coming for worker thread"), 3U);
    EXPECT_TRUE(host.log->WaitFor("Vec data indication received, but not handled on socket", 3));
    EXPECT_TRUE(host.log->WaitFor("Network suspension cleared", 2));
    EXPECT_EQ(host.log->Count("Network suspended"), 1U);

    // One too short to read is dropped after its line on each socket, and the worker goes on.
    const std::size_t received = host.log->Count("Network status 0.0 indication received");
    phone.Indicate(kSocketServer, "2A 02 99");
    EXPECT_EQ(host.log->Count("Network status 0.0 indication received"), received + 2);
    phone.Indicate(kSocketServer, kSuspended);
    EXPECT_TRUE(host.log->WaitFor("Network suspended", 2));
}

} // namespace
