/*
 * Drives a circuit-switched data object against a scripted phone and checks the bytes it sends,
 * the codes it returns and the events it fires. Expected requests and their replies are queued
 * before the call that causes them, while Indicate delivers messages that nobody asked for. The
 * object remembers its link id, reservation id and addresses between calls, so the order of steps
 * within a test matters. The second fixture repeats the indication tests for a server of version
 * 5.4, whose statuses are read from the raw bytes.
 */
#include "links/linktest.h"

namespace {

using testing::ElementsAre;

constexpr DWORD kBadValue = 0x841C0841;
constexpr DWORD kNullPointer = 0x841C0842;
constexpr DWORD kTimedOut = 0x84009004;

class CircuitSwitched : public CLinkTest
{
protected:
    /// Without a number, at version 9.0: the link opens as link 1 with the reservation id 5.
    void Open()
    {
        // In the reply, 80 is the status, 01 the link id and the 05 after 04 the reservation id.
        // CloseConnection later sends both back, as in "28 01 00 01 05".
        phone.Expect(kSocketServer, "26 00 05 00 01 00 00 ??*164").Reply("27 80 01 00 00 00 01 2C 04 05 00");
        ASSERT_OK(circuit->OpenConnection(nullptr, Text(L""), Text(L""), 0, Text(L"ATZ")));
    }

    std::wstring PeerAddress()
    {
        Com::CBstr address;
        EXPECT_OK(circuit->get_PeerIpAddress(address.Put()));
        return address.ToString();
    }

    Com::CPtr<ICircuitSwitchedData> circuit = CircuitSwitchedData();
};

TEST_F(CircuitSwitched, WithoutTheServersVersionThereIsNoObject)
{
    // The fixture's own data test already has its circuit-switched object and would hand that one
    // out. Only a new data test asks for the version, which this phone leaves unanswered.
    dataTest = DataTestOf(Create<ICallControl>(CLSID_CallControl));
    phone.Expect(kSocketServer, Bytes::kVersionRequest).Silence();
    ICircuitSwitchedData* none = nullptr;
    EXPECT_FAILS_WITH_TRANSPORT_TEXT(dataTest->GetCircuitSwitchedData(&none), kTimedOut);
    EXPECT_EQ(none, nullptr);

    // The next call asks again.
    EXPECT_NE(CircuitSwitchedData().Get(), circuit.Get());
}

TEST_F(CircuitSwitched, OpenConnectionRefusesBadArgumentsWithoutSendingThem)
{
    // The number may be null but not empty, while user and password may be empty but not null,
    // even with authentication 0. Authentication 1 needs both to have text. No open request is
    // queued, so each code has to come from the argument checks.
    const struct
    {
        const wchar_t* number;
        const wchar_t* user;
        const wchar_t* password;
        long authentication;
        const wchar_t* initString;
        DWORD code;
    } cases[] = {
        {nullptr, nullptr, L"", 0, L"ATZ", kNullPointer}, {nullptr, L"", nullptr, 0, L"ATZ", kNullPointer},
        {nullptr, L"", L"", 0, nullptr, kNullPointer},    {L"", L"", L"", 0, L"ATZ", kBadValue},
        {L"12a4", L"", L"", 0, L"ATZ", kBadValue},        {L"+", L"", L"", 0, L"ATZ", kBadValue},
        {L"1+2", L"", L"", 0, L"ATZ", kBadValue},         {nullptr, L"", L"pw", 1, L"ATZ", kNullPointer},
        {nullptr, L"user", L"", 1, L"ATZ", kNullPointer}, {nullptr, L"", L"", 0, L"", kNullPointer},
    };
    for (const auto& each : cases) {
        EXPECT_FAILS(circuit->OpenConnection(Bstr(each.number).Get(), Bstr(each.user).Get(),
                                             Bstr(each.password).Get(), each.authentication,
                                             Bstr(each.initString).Get()),
                     each.code);
    }
    EXPECT_FAILS(circuit->CloseConnection(2), kBadValue);
    // A link id is one byte, so 256 is refused. -1 is taken all the same and read back as 255, its
    // low byte.
    EXPECT_FAILS(circuit->put_LinkIdentifier(256), kBadValue);
    EXPECT_FAILS(circuit->get_LinkIdentifier(nullptr), kNullPointer);
    EXPECT_FAILS(circuit->get_OwnIpAddress(nullptr), kNullPointer);
    EXPECT_FAILS(circuit->get_PeerIpAddress(nullptr), kNullPointer);
    // The socket call has codes of its own, not the two used above. Its values are checked ahead
    // of the pointer: with family 7 and a null pointer, the code is the one for the bad value.
    EXPECT_FAILS(circuit->ReserveNewPhoneSocket(17, 4, nullptr), 0x841C0324);
    EXPECT_FAILS(circuit->ReserveNewPhoneSocket(17, 7, nullptr), 0x841C0802);
    EXPECT_OK(circuit->put_LinkIdentifier(-1));
    EXPECT_EQ(LinkId(circuit), 255);
}

TEST_F(CircuitSwitched, TheAddressesAreThoseOfTheCallerOrTheAnswerer)
{
    EXPECT_EQ(OwnAddress(circuit), L"");

    // A refused link keeps them, and the password appears in no report.
    phone
        .Expect(kSocketServer,
                "26 00 05 00 00 00 00 2F 08 04 04 C0 A8 00 02 ??*8 11 08 02 01 02 75 70 77 ??*148")
        .Reply("27 09 00 00 00 00 00");
    // The status byte of the reply ends up in the low byte of the code: 09 gives 0x841C0709. In
    // the reported request the two password bytes 70 77 are replaced by 00 00, while the user name
    // 75 stays.
    EXPECT_FAILS(circuit->OpenConnection(Text(L"0123"), Text(L"u"), Text(L"pw"), 1, Text(L"ATZ")), 0x841C0709,
                 "11,08,02,01,02,75,00,00,20");
    EXPECT_FALSE(LogHasBytes("75 70 77"));
    EXPECT_EQ(OwnAddress(circuit), L"192.168.0.2");
    EXPECT_EQ(PeerAddress(), L"192.168.0.1");

    Open();
    // Open passes no number, so this side now answers and the two addresses change places.
    EXPECT_EQ(OwnAddress(circuit), L"192.168.0.1");
    EXPECT_EQ(PeerAddress(), L"192.168.0.2");
    // The first time-out belongs to the version request made for the fixture's object, the other
    // two to the two opens.
    EXPECT_THAT(TakeTimeOuts(), ElementsAre(5000, 20000, 20000));
}

TEST_F(CircuitSwitched, NumbersAreSentInPairsOfDigits)
{
    // Each pair of digits is swapped within its byte, so "12" becomes 21. An even count of digits
    // is closed by 0F, while an odd last digit shares its byte with F, as in F1. The first byte
    // counts what follows up to that end: 93 21 43 0F is 04. A leading plus turns 93 into 91.
    // Zeros fill the field to 13 bytes.
    const struct
    {
        const wchar_t* number;
        const char* values;
    } cases[] = {
        {L"1234", "04 93 21 43 0F 00*8"},
        {L"+358401234567", "08 91 53 48 10 32 54 76 0F 00*4"},
        {L"123456789012345678901", "0C 93 21 43 65 87 09 21 43 65 87 09 F1"},
    };
    for (const auto& each : cases) {
        phone
            .Expect(kSocketServer,
                    std::string("26 00 05 00 00 00 00 ??*16 ??*8 20 10 ") + each.values + " 00 ??*132")
            .Reply("27 80 03 00 00 00 00");
        EXPECT_OK(circuit->OpenConnection(Text(each.number), Text(L""), Text(L""), 0, Text(L"ATZ")));
    }
    // 22 digits would need 93, eleven pairs and the closing 0F, which is 13 bytes where 12 fit
    // after the count. 21 digits are therefore the most that can be sent.
    EXPECT_FAILS(
        circuit->OpenConnection(Text(L"1234567890123456789012"), Text(L""), Text(L""), 0, Text(L"ATZ")),
        0x84030028);
}

TEST_F(CircuitSwitched, CloseConnectionTakesAnUnknownLinkAsClosed)
{
    Open();
    // Status 16 counts as success here, whereas the GPRS object reports it as 0x841C0716. Other
    // failures, such as 1B below, are still returned.
    phone.Expect(kSocketServer, "28 01 00 01 05").Reply("29 16");
    EXPECT_OK(circuit->CloseConnection(1));
    phone.Expect(kSocketServer, "28 01 00 00 05").Reply("29 1B");
    EXPECT_FAILS(circuit->CloseConnection(0), 0x841C071B, "29,1b");
    EXPECT_THAT(TakeTimeOuts(), ElementsAre(5000, 20000, 5000, 5000));
}

TEST_F(CircuitSwitched, NetworkStatusReachesTheLinkItIsFor)
{
    CircuitRecorder events(circuit);
    // The event repeats bytes of this message: the link id, then 80 as 128 and 02 as 2. The last
    // four bytes are the own address, 10.0.0.7.
    const auto status = [](const char* bearer, const char* linkId, const char* reservationId) {
        return std::string("2A ") + bearer + " 80 02 00 01 00 " + linkId + " 00 04 " + reservationId +
               " DE 08 04 04 0A 00 00 07";
    };
    // Any link while none is open.
    phone.Indicate(kSocketServer, status("00", "09", "00"));
    EXPECT_EQ(events.Next(), "1(9, 128, 2)");
    EXPECT_EQ(OwnAddress(circuit), L"10.0.0.7");

    Open();
    // With link 1 and reservation id 5 open, these fail in turn on the bearer, the link and the
    // reservation id. The fourth passes because reservation id 00 is meant for everybody. Its
    // event also shows that the three before it were handled without firing.
    phone.Indicate(kSocketServer, status("02", "01", "05"));
    phone.Indicate(kSocketServer, status("00", "02", "05"));
    phone.Indicate(kSocketServer, status("00", "01", "06"));
    phone.Indicate(kSocketServer, status("00", "01", "00"));
    EXPECT_EQ(events.Next(), "1(1, 128, 2)");
    EXPECT_TRUE(events.IsEmpty());
    EXPECT_TRUE(LogHas("Bearer type not valid."));
    EXPECT_TRUE(LogHas("Invalid reservation id."));
}

TEST_F(CircuitSwitched, CallStatusOfEveryCallIsPassedOn)
{
    // The value after the call number comes from sub-block 0A: 06, 08 and 02. Without a sub-block
    // 08 the last two values are -1. The two messages in the middle, one cut short and one of
    // another type, fire nothing.
    CircuitRecorder events(circuit);
    // Phones count one sub-block too few, or pad with a zero.
    phone.Indicate(kCallServer, "0F 89 02 0A 04 06 00 07 04 01 00 08 04 21 10");
    phone.Indicate(kCallServer, "0F 82 01 0A 04 08 00 07 04 01 00");
    phone.Indicate(kCallServer, "0F 82");
    phone.Indicate(kCallServer, "10 01 00");
    phone.Indicate(kCallServer, "0F 83 02 0A 04 02 00 07 04 01 00 00");
    EXPECT_THAT(events.Until(2), ElementsAre("2(1, 6, 1, 2, 16, 16)"));
    EXPECT_EQ(events.Next(), "2(2, 8, 0, 0, -1, -1)");
    EXPECT_EQ(events.Next(), "2(3, 2, 0, 0, -1, -1)");
    EXPECT_TRUE(events.IsEmpty());
}

class OldCircuitSwitched : public CircuitSwitched
{
protected:
    OldCircuitSwitched()
    {
        // The base class has already made an object with its usual version, and a data test keeps
        // that object. A new data test is needed before the version 5.4 can be given.
        dataTest = DataTestOf(Create<ICallControl>(CLSID_CallControl));
        circuit = CircuitSwitchedData("05 04");
    }
};

TEST_F(OldCircuitSwitched, RawIndicationsGiveTheAddressesAndStillReachTheClient)
{
    CircuitRecorder events(circuit);
    // The bars only divide the sub-blocks for the reader. 2F carries the own address and 35 the
    // peer's, and the unknown 99 must not keep either from being stored.
    phone.Indicate(kSocketServer, "2A 00 80 01 00 03 00 00 00 04 00 | 2F 08 04 04 0A 01 02 03 | "
                                  "35 08 04 04 C0 A8 00 02 | 99 04 00 00");
    EXPECT_EQ(events.Next(), "1(0, 128, 1)");
    EXPECT_EQ(OwnAddress(circuit), L"10.1.2.3");
    EXPECT_EQ(PeerAddress(), L"192.168.0.2");

    // One whose sub-blocks run past its end is dropped, and the next one still comes.
    phone.Indicate(kSocketServer, "2A 00 81 01 00 02 00 00 00 04 00 | 99 04 00 00 | 35 08 04");
    // Sub-block 27 also carries an own address, here 0A 00 00 09. Its length 18 is 24 bytes: four
    // of header, two of type and length, four of address and 14 zeros.
    phone.Indicate(kSocketServer,
                   "2A 00 81 01 00 02 00 00 00 04 00 | 99 04 00 00 | 27 18 00 00 04 04 0A 00 00 09 00*14");
    EXPECT_EQ(events.Next(), "1(0, 129, 1)");
    EXPECT_EQ(OwnAddress(circuit), L"10.0.0.9");

    // While a link is open, a raw one of another link is dropped.
    phone.Expect(kSocketServer, "26 00 05 00 01 00 00 ??*164").Reply("27 80 04 00 00 00 00");
    ASSERT_OK(circuit->OpenConnection(nullptr, Text(L""), Text(L""), 0, Text(L"ATZ")));
    // The link id is the eighth byte. The open above gave link 4, so the status for link 3 fires
    // nothing and the one for link 4 does.
    phone.Indicate(kSocketServer, "2A 00 81 01 00 01 00 03 00 04 00 | 99 04 00 00");
    phone.Indicate(kSocketServer, "2A 00 81 01 00 01 00 04 00 04 00 | 99 04 00 00");
    EXPECT_EQ(events.Next(), "1(4, 129, 1)");
    EXPECT_TRUE(events.IsEmpty());
}

TEST_F(OldCircuitSwitched, AStatusTooShortForItsLinkIdIsLoggedAndThenDropped)
{
    CircuitRecorder events(circuit);
    for (const std::string& body : Bytes::ShortOldNetworkStatuses()) {
        // Clearing the log makes the counts below those of this one body.
        host.log->Clear();
        phone.Indicate(kSocketServer, body);
        EXPECT_EQ(host.log->Count("Network version 0.0 status indication received"), 1U) << body;
        EXPECT_EQ(host.log->Count("Socket server version 0.0 status indication coming for worker thread"), 0U)
            << body;
    }
    // A complete status after the short ones. That its event is the first and the last shows that
    // none of them fired and that the worker is still running.
    phone.Indicate(kSocketServer, "2A 00 81 01 00 01 00 00 00 04 00 | 99 04 00 00");
    EXPECT_EQ(events.Next(), "1(0, 129, 1)");
    EXPECT_TRUE(events.IsEmpty());
}

} // namespace
