/*
 * Tests GPRS links against a scripted phone: opening and closing, quality of service, pings,
 * attaching, socket resets and network indications. Requests are matched byte by byte against
 * steps queued beforehand, and recorders collect the events that the object fires. The link id,
 * reservation id and server version that an object has learnt decide the layout of later requests
 * and which indications it accepts. The ping tests also cover calls made while an event is being
 * handled, from the same thread, from another one, and after the client's last reference is gone.
 */
#include "links/linktest.h"
#include "support/apartment.h"
#include "support/dottedaddresses.h"
#include "support/hang.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// The codes for bad arguments differ from those of the circuit-switched object, which uses
// 0x841C0841 and 0x841C0842. Socket calls have a further code for bad values.
constexpr DWORD kBadValue = 0x841C0323;
constexpr DWORD kNullPointer = 0x841C0324;
constexpr DWORD kSocketBadValue = 0x841C0802;
constexpr DWORD kTimedOut = 0x84009004;

class Gprs : public CLinkTest
{
protected:
    /// Opens link 1 with the reservation id 7.
    void Open(const std::string& version = "09 00") { ASSERT_OK(OpenGprs(gprs, version)); }

    // The order of these two members matters: qos is created through gprs, and members are
    // initialised in the order of their declaration.
    Com::CPtr<IGprsData> gprs = NewGprsData();
    Com::CPtr<IQos99ReqInfo> qos = NewQos(gprs);
};

TEST_F(Gprs, OpenConnectionAsksTheVersionFirstAndRefusesBadArgumentsWithoutSendingThem)
{
    // Each is one character longer than the longest that is taken: 72 for the user, 64 for the
    // password and 99 for the access point. The strings must outlive the table, which holds
    // pointers into them.
    const std::wstring u73(73, L'u');
    const std::wstring p65(65, L'p');
    const std::wstring a100(100, L'a');
    // User and password go together: one without the other is refused even with authentication 0,
    // although both may then be null.
    const struct
    {
        const wchar_t* accessPoint;
        const wchar_t* user;
        const wchar_t* password;
        long authentication;
        IQos99ReqInfo* qos;
        DWORD code;
    } cases[] = {
        {nullptr, nullptr, nullptr, 0, qos.Get(), kNullPointer},
        {a100.c_str(), nullptr, nullptr, 0, qos.Get(), kBadValue},
        {L"apn", nullptr, nullptr, 2, qos.Get(), kBadValue},
        {L"apn", nullptr, L"pw", 1, qos.Get(), kNullPointer},
        {L"apn", L"user", nullptr, 1, qos.Get(), kNullPointer},
        {L"apn", u73.c_str(), L"pw", 1, qos.Get(), kBadValue},
        {L"apn", L"user", p65.c_str(), 1, qos.Get(), kBadValue},
        {L"apn", L"", nullptr, 0, qos.Get(), kNullPointer},
        {L"apn", nullptr, L"", 0, qos.Get(), kNullPointer},
        {L"apn", nullptr, nullptr, 0, nullptr, kNullPointer},
    };
    for (const auto& each : cases) {
        // The version is asked anew by each open, and before the arguments are looked at, so even
        // a refused call uses up one of these steps.
        ExpectVersion("09 00");
        EXPECT_FAILS(gprs->OpenConnection(Bstr(each.accessPoint).Get(), Bstr(each.user).Get(),
                                          Bstr(each.password).Get(), each.authentication, each.qos),
                     each.code);
    }
    // Confirms that each version request was really made, and that the queue is empty before the
    // next part.
    phone.VerifyDone();

    // The longest that are taken.
    ExpectVersion("09 00");
    // The lengths follow from the limits. Sub-block 11 has 5 bytes of header, 72 + 64 of text and
    // 3 of padding, which is 144 or 90. E1 has 3 + 99 + 2, which is 104 or 68. Both are padded to
    // a multiple of four.
    phone
        .Expect(kSocketServer, std::string("26 02 05 00 00 00 00 ") + Bytes::kPppOptions +
                                   " 11 90 01 48 40 75*72 70*64 00*3 | E1 68 63 61*99 00 00 " +
                                   Bytes::kNoCompression + ' ' + Bytes::kZeroQos)
        .Reply(Bytes::kLinkOpened);
    EXPECT_OK(gprs->OpenConnection(Text(std::wstring(99, L'a')), Text(std::wstring(72, L'u')),
                                   Text(std::wstring(64, L'p')), 1, qos.Get()));
}

TEST_F(Gprs, OpenConnectionSendsTheQosAndAuthenticationButNeverThePassword)
{
    // The numbers are chosen so that the request shows where each one went and in which byte
    // order. 4000 must appear as 0F A0 and 8640 as 21 C0, and 65535 is the largest that two bytes
    // hold.
    EXPECT_OK(qos->put_TrafficClass(3));
    EXPECT_OK(qos->put_DeliveryOrder(1));
    EXPECT_OK(qos->put_DeliveryOfErroneousSdus(2));
    EXPECT_OK(qos->put_ResidualBer(0x43));
    EXPECT_OK(qos->put_SduErrorRatio(0x73));
    EXPECT_OK(qos->put_TrafficHandlingPriority(2));
    EXPECT_OK(qos->put_TransferDelay(4000));
    EXPECT_OK(qos->put_MaximumSduSize(1520));
    EXPECT_OK(qos->put_MaximumBitRateForUplink(8640));
    EXPECT_OK(qos->put_MaximumBitRateForDownlink(64));
    EXPECT_OK(qos->put_GuaranteedBitRateForUplink(32));
    EXPECT_OK(qos->put_GuaranteedBitRateForDownlink(65535));

    // "*" is the phone's choice of access point, which it knows as an empty name.
    const std::string request = std::string("26 02 05 00 00 00 00 ") + Bytes::kPppOptions +
                                " 11 10 01 04 06 | 75 73 65 72 | 73 65 63 72 65 74 00 | E1 04 00 00 " +
                                Bytes::kNoCompression +
                                " E2 14 03 01 02 43 73 02 | 0F A0 05 F0 21 C0 00 40 00 20 FF FF";
    ExpectVersion("09 00");
    phone.Expect(kSocketServer, request).Reply("27 0B 00 00 00 00 00");
    // The seven zeros stand where the six password bytes and their padding were.
    EXPECT_FAILS(gprs->OpenConnection(Text(L"*"), Text(L"user"), Text(L"secret"), 1, qos.Get()), 0x841C070B,
                 "75,73,65,72,00,00,00,00,00,00,00,e1");
    EXPECT_FALSE(LogHasBytes("73 65 63 72 65 74") || LogHas("secret"));
    // The user name has to be in the log. Otherwise the check above would also pass if the request
    // had not been logged at all.
    EXPECT_TRUE(LogHasBytes("75 73 65 72"));

    // From 6.0 an empty name is left out, and older servers get the other layout.
    const std::string rest = std::string(Bytes::kPppOptions) + ' ' + Bytes::kNoAuthentication + ' ';
    ExpectVersion("06 00");
    // The count of sub-blocks drops from 05 to 04 because E1 is missing.
    phone.Expect(kSocketServer, "26 02 04 00 00 00 00 " + rest + Bytes::kNoCompression + " E2 14 ??*18")
        .Reply(Bytes::kLinkOpened);
    EXPECT_OK(gprs->OpenConnection(Text(L""), nullptr, nullptr, 0, qos.Get()));
    // 5.9 lies just below the change: the request starts differently and keeps the empty E1
    // sub-block.
    ExpectVersion("05 09");
    phone
        .Expect(kSocketServer,
                "26 02 02 03 00 00 07 " + rest + "E1 04 00 00 " + Bytes::kNoCompression + " E2 14 ??*18")
        .Reply(Bytes::kLinkOpened);
    EXPECT_OK(gprs->OpenConnection(Text(L""), nullptr, nullptr, 0, qos.Get()));
}

TEST_F(Gprs, TheOpenStatusDecidesAndTheLinkKeepsWhatTheResponseSays)
{
    // A refusal normally puts its status in the low byte of the code, as 17 does in 0x841C0717.
    // Statuses 00 and 18 have no code of their own and share 0x841C0807. 86 is a success, like the
    // 80 in other replies.
    const struct
    {
        const char* response;
        DWORD code;
    } cases[] = {
        {"27 00 01 00 00 00 00", 0x841C0807},
        {"27 17 01 00 00 00 00", 0x841C0717},
        {"27 18 01 00 00 00 00", 0x841C0807},
        {"27 86 05 00 00 00 01 2C 04 09 00", S_OK},
    };
    for (const auto& each : cases) {
        ExpectVersion("08 00");
        phone.Expect(kSocketServer, Bytes::GprsOpenRequest(true)).Reply(each.response);
        const HRESULT result = gprs->OpenConnection(Text(L"internet"), nullptr, nullptr, 0, qos.Get());
        if (each.code == S_OK)
            EXPECT_OK(result);
        else
            EXPECT_FAILS(result, each.code, "Request: 00,00,10,2b");
    }
    // Link 5 and reservation id 9 come from the last response, and the close request has to carry
    // both. The link 1 of the refused opens must not be kept.
    EXPECT_EQ(LinkId(gprs), 5);
    phone.Expect(kSocketServer, "28 05 00 00 09").Reply("29 00");
    EXPECT_OK(gprs->CloseConnection(0));
}

TEST_F(Gprs, CloseConnectionRefusesAnUnknownLinkAndBadTypes)
{
    // Before any open: link 0 and the reservation id of this second object, in the older class.
    const auto second = NewGprsData();
    phone.Expect(kSocketServer, "28 00 00 01 01").Reply("29 16");
    EXPECT_FAILS(second->CloseConnection(1), 0x841C0716, "00,00,10,2b");
    EXPECT_FAILS(second->CloseConnection(2), kBadValue);
    EXPECT_FAILS(second->CloseConnection(-1), kBadValue);

    Open();
    // The fourth byte is the close type, 00 here and 01 for the second object above. Types other
    // than these two were refused without a request.
    phone.Expect(kSocketServer, "28 01 00 00 07").Silence();
    EXPECT_FAILS_WITH_TRANSPORT_TEXT(gprs->CloseConnection(0), kTimedOut);
    // In order: the close of the second object, the version request, the open and the last close.
    // The refused close types have left no entry.
    EXPECT_THAT(TakeTimeOuts(), ElementsAre(60000, 10000, 180000, 60000));
}

TEST_F(Gprs, ReserveNewPhoneSocketChecksEverythingBeforeItAsks)
{
    Com::CPtr<IPhoneSocket> socket;
    EXPECT_FAILS(gprs->ReserveNewPhoneSocket(1, 4, socket.Put()), kSocketBadValue);
    EXPECT_FAILS(gprs->ReserveNewPhoneSocket(17, 5, socket.Put()), kSocketBadValue);
    // Else the phone would keep a socket that nobody has.
    EXPECT_FAILS(gprs->ReserveNewPhoneSocket(17, 4, nullptr), kNullPointer);
    EXPECT_TRUE(LogHas("Protocol: 1"));
    EXPECT_TRUE(LogHas("Address family: 5"));

    // The out pointer must still be null after the phone refuses, so that the caller does not take
    // a failed reservation for a socket.
    phone.Expect(kSocketServer, "1E 06 02 11 00").Reply("1F 09 00");
    EXPECT_FAILS(gprs->ReserveNewPhoneSocket(6, 6, socket.Put()), 0x841C0709, "1f,09,00");
    EXPECT_EQ(socket.Get(), nullptr);
    EXPECT_TRUE(LogHas("Protocol: UDP"));
    // A single time-out means a single request: the three calls refused above never reached the
    // phone.
    EXPECT_THAT(TakeTimeOuts(), ElementsAre(60000));
}

TEST_F(Gprs, LinkIdentifierAndOwnAddress)
{
    EXPECT_FAILS(gprs->put_LinkIdentifier(256), kBadValue);
    EXPECT_OK(gprs->put_LinkIdentifier(-1));
    EXPECT_EQ(LinkId(gprs), 255);
    EXPECT_FAILS(gprs->get_LinkIdentifier(nullptr), kNullPointer);

    BSTR address = nullptr;
    // Before any open there is no address, and that is a failure here. The circuit-switched object
    // returns an empty string in the same state.
    EXPECT_FAILS(gprs->get_OwnIpAddress(&address), 0x841C0329);
    EXPECT_FAILS(gprs->get_OwnIpAddress(nullptr), kNullPointer);
    EXPECT_FAILS(gprs->CreateNewQos99ReqInfo(nullptr), kNullPointer);
    // Both temporaries live until the comparison is done, so two objects made one after the other
    // cannot share an address by chance.
    EXPECT_NE(NewQos(gprs).Get(), NewQos(gprs).Get());
}

TEST_F(Gprs, TheDataTestNumbersItsLinksAndKeepsOneCircuitSwitchedLink)
{
    // An object that has not been opened closes link 0 with its own number as reservation id,
    // which makes that number visible in the request.
    const auto closeOf = [&](const Com::CPtr<IGprsData>& link, const char* reservationId) {
        phone.Expect(kSocketServer, std::string("28 00 00 00 ") + reservationId).Reply("29 00");
        EXPECT_OK(link->CloseConnection(0));
    };
    closeOf(gprs, "00");
    EXPECT_FAILS(dataTest->CreateNewGprsDataTest(nullptr), 0x841C0202);
    closeOf(NewGprsData(), "01");
    // The objects are released at once, yet their numbers are not given out again. With 0 and 1
    // taken, the loop uses up 2 to 254, the next object gets 255 (FF), and the one after that
    // starts again at 00.
    for (int made = 2; made < 255; ++made)
        NewGprsData();
    closeOf(NewGprsData(), "FF");
    closeOf(NewGprsData(), "00");

    // Each data test counts on its own.
    const auto other = DataTestOf(Create<ICallControl>(CLSID_CallControl));
    closeOf(Get(other, &IDataTest::CreateNewGprsDataTest), "00");

    const auto circuit = CircuitSwitchedData();
    // Asking again returns the same object, unlike CreateNewGprsDataTest, which makes a new one on
    // each call.
    EXPECT_EQ(Get(dataTest, &IDataTest::GetCircuitSwitchedData).Get(), circuit.Get());
    EXPECT_FAILS(dataTest->GetCircuitSwitchedData(nullptr), 0x841C0202);
    EXPECT_FAILS(dataTest->GetGpdsData(nullptr), 0x841C0202);
}

TEST_F(Gprs, TheDataTestKeepsOneGpdsObjectThatWorks)
{
    UseHealthyPhone();
    const auto gpds = Get(dataTest, &IDataTest::GetGpdsData);
    EXPECT_EQ(Get(dataTest, &IDataTest::GetGpdsData).Get(), gpds.Get());
    // Starts at 0 so that the 1 checked below can only come from the call.
    long attached = 0;
    EXPECT_OK(gpds->AttachStatus(&attached));
    EXPECT_EQ(attached, 1);
}

TEST_F(Gprs, PingRefusesWhatWouldPingAnotherHost)
{
    const struct
    {
        long size;
        long timeout;
        const wchar_t* address;
        DWORD code;
    } cases[] = {
        {4095, 1, L"10.0.0.1", kBadValue},   {32, 0, L"10.0.0.1", kBadValue},
        {32, 1, nullptr, kNullPointer},      {32, 1, L"", kBadValue},
        {32, 1, L"10.1", kBadValue},         {32, 1, L"10.0.0.256", kBadValue},
        {32, 1, L"host.example", kBadValue}, {32, 1, L"10.0.0.1 ", kBadValue},
        {-1, 1, L"10.0.0.1", kBadValue},
    };
    for (const auto& each : cases)
        EXPECT_FAILS(gprs->Ping(1, each.size, each.timeout, Bstr(each.address).Get()), each.code);

    // The largest size, the smallest and a count of 0 are all sent.
    for (const char* size : {"0F FE", "00 00"}) {
        phone
            .Expect(kSocketServer,
                    std::string("60 00 01 00*4 00 00 00 01 ") + size + " 00 01 2F 08 04 04 C0 00 02 01")
            .Reply("61 00 01")
            .Reply("62 00 03 00*8 00 00 00 00");
        // The second character tells the two sizes apart: F in "0F FE" selects 4094, and 0 in "00
        // 00" selects 0.
        EXPECT_OK(gprs->Ping(0, size[1] == 'F' ? 4094 : 0, 1, Text(L"192.0.2.1")));
    }
}

TEST_F(Gprs, PingSendsADottedAddressOnlyAsItIsWritten)
{
    // A row without bytes is an address that must be refused. For the others the bytes are the
    // four that have to be sent, in that order.
    for (const auto& [address, bytes] : kDottedAddresses) {
        SCOPED_TRACE(Com::ToAnsi(address));
        if (!bytes) {
            EXPECT_FAILS(gprs->Ping(1, 1, 1, Text(address)), kBadValue);
            continue;
        }
        phone
            .Expect(kSocketServer,
                    std::string("60 00 01 00 00 00 01 00 00 00 01 00 01 00 01 2F 08 04 04 ") + bytes)
            .Reply("61 00 01")
            .Reply("62 00 03 00*8 00 00 00 00");
        EXPECT_OK(gprs->Ping(1, 1, 1, Text(address)));
    }
}

TEST_F(Gprs, PingReportsEachReplyAndEndsWithTheStatisticsOrAFailure)
{
    Open();
    Recorder events(gprs);
    // The fields are the count 3, the time-out 100 (64) and the size 8, followed by the address
    // 10.0.0.1.
    const std::string request = "60 01 01 00 00 00 03 00 00 00 64 00 08 00 01 2F 08 04 04 0A 00 00 01";
    const std::string reply = "62 01 04 00*4 00 00 00 0C 00 00 00 00";
    // The notification with 05 fires no event and does not end the ping. The final one, with 10,
    // carries the statistics, and the event takes them from there: it says 2 replies although
    // three were delivered.
    phone.Expect(kSocketServer, request)
        .Reply("61 01 01")
        .Reply(reply)
        .Reply("62 01 05 00*8 00 00 00 00")
        .Reply(reply)
        .Reply(reply)
        .Reply(
            "62 01 10 00*8 01 00 00 00 40 18 00 00 | 00 00 00 03 | 00 00 00 02 | 00 00 00 0A | 00 00 00 0E | "
            "00 00 00 0C");
    EXPECT_OK(gprs->Ping(3, 8, 100, Text(L"10.0.0.1")));
    EXPECT_THAT(events.Until(2), ElementsAre("3(1, 4, 8, 12, 0)", "3(1, 4, 8, 12, 0)", "3(1, 4, 8, 12, 0)",
                                             "2(1, 3, 2, 10, 14, 12, 0)"));
    // After the version and the open come six waits of 60000: one for the answer to the request
    // and one for each of the five notifications.
    EXPECT_THAT(TakeTimeOuts(), ElementsAre(10000, 180000, 60000, 60000, 60000, 60000, 60000, 60000));

    // A notification with 03 ends the ping before its three replies are in. It fires one event and
    // no statistics, and the call still succeeds.
    phone.Expect(kSocketServer, request).Reply("61 01 01").Reply("62 01 03 00*8 00 00 00 00");
    EXPECT_OK(gprs->Ping(3, 8, 100, Text(L"10.0.0.1")));
    EXPECT_EQ(events.Next(), "3(1, 3, 1, 0, 0)");
    EXPECT_TRUE(events.IsEmpty());
}

/// A ping of two replies on link 1, as the phone answers it at once: every notification is there before the
/// first event is fired.
class PingUnderWay : public Gprs
{
protected:
    static constexpr DWORD kPingUnderWay = 0x841C032D;
    static constexpr const char* kReply = "62 01 04 00*4 00 00 00 0C 00 00 00 00";

    // Queues the phone's side of one ping. The steps are used up by it, so this has to be called
    // again before the next one. The request matches the arguments that Ping passes: 2 pings, size
    // 8, time-out 100.
    void ExpectPing()
    {
        phone.Expect(kSocketServer, "60 01 01 00 00 00 02 00 00 00 64 00 08 00 01 2F 08 04 04 0A 00 00 01")
            .Reply("61 01 01")
            .Reply(kReply)
            .Reply(kReply)
            .Reply("62 01 10 00*8 01 00 00 00 40 18 00 00 | 00 00 00 02 | 00 00 00 02 | 00 00 00 0C | "
                   "00 00 00 0C | 00 00 00 0C");
    }

    static HRESULT Ping(const Com::CPtr<IGprsData>& link) { return link->Ping(2, 8, 100, Text(L"10.0.0.1")); }

    // Two replies and the statistics, so a handler runs three times in a complete ping.
    static constexpr const char* kAllEvents[] = {"3(1, 4, 8, 12, 0)", "3(1, 4, 8, 12, 0)",
                                                 "2(1, 2, 2, 12, 12, 12, 0)"};
};

TEST_F(PingUnderWay, ARequestFromInsideItsEventIsRefusedAndItEndsWithAllItsEvents)
{
    // As a script engine calls it: the object is its apartment's own, and the handler runs on the pinging
    // thread, inside the ping.
    RunInSingleThreadedApartment([&] {
        // The link is made inside the apartment, since the fixture's gprs was created outside it
        // and would not belong to this thread.
        const auto link =
            Get(DataTestOf(Create<ICallControl>(CLSID_CallControl)), &IDataTest::CreateNewGprsDataTest);
        ASSERT_OK(OpenGprs(link));
        const struct
        {
            const char* name;
            std::function<HRESULT()> request;
        } cases[] = {
            {"a ping", [&] { return Ping(link); }},
            {"a close", [&] { return link->CloseConnection(0); }},
        };
        for (const auto& [name, request] : cases) {
            SCOPED_TRACE(name);
            ExpectPing();
            // The handler only collects its results, and they are checked after the ping. Declared
            // ahead of the recorder, the vector outlives the handler that writes to it.
            std::vector<testing::AssertionResult> refusals;
            Recorder events(link, [&](const CRecordedEvent&) {
                refusals.push_back(Fails(request(), kPingUnderWay, "The object is pinging"));
            });
            // Taken before the ping, so that the difference counts the ping's own request and
            // anything its handler managed to send.
            const std::size_t requests = phone.GetRequests().size();
            EXPECT_OK(Ping(link));
            // Nothing went for the requests that were refused.
            EXPECT_EQ(phone.GetRequests().size(), requests + 1);
            // One refusal for each event. A smaller number would mean that the handler had not run
            // for some of them, and the loop below would not notice.
            ASSERT_EQ(refusals.size(), 3U);
            for (const testing::AssertionResult& refused : refusals)
                EXPECT_TRUE(refused);
            std::vector<std::string> fired;
            for (const CRecordedEvent& event : events.TakeAll()) {
                fired.push_back(event.text);
                // Events must arrive on the thread that called Ping, as that is what puts the
                // handler's requests inside the ping.
                EXPECT_EQ(event.thread, GetCurrentThreadId()) << event.text;
            }
            EXPECT_THAT(fired, ElementsAreArray(kAllEvents));
        }
    });
}

TEST_F(PingUnderWay, ARequestFromAThreadThatItsEventWaitsForIsRefusedAtOnce)
{
    Open();
    ExpectPing();
    // As a client in another apartment is called: its handler waits for a thread that is not the pinging one,
    // which must not wait for the stream, nor take the notifications that the ping has still to read.
    std::future<testing::AssertionResult> closed;
    Recorder events(gprs, [&](const CRecordedEvent&) {
        // The future is valid from the first event on, so the close is tried once and later events
        // pass straight through.
        if (closed.valid())
            return;
        closed = std::async(std::launch::async, [&] {
            // COM has to be initialised on this new thread before it calls the object.
            const Com::CApartment apartment;
            return Fails(gprs->CloseConnection(0), kPingUnderWay, "The object is pinging");
        });
        // Bounded, so that a stream held through the event fails the test instead of hanging it.
        EXPECT_EQ(closed.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "The event was fired with the stream held";
    });

    EXPECT_OK(Ping(gprs));
    // Calling get on a future that was never set is undefined, so the test stops here if no event
    // came.
    ASSERT_TRUE(closed.valid());
    EXPECT_TRUE(closed.get());
    // With both replies and the statistics present, the refused close has taken none of the ping's
    // notifications.
    EXPECT_THAT(events.Until(2), ElementsAreArray(kAllEvents));

    // Once the ping has ended, the link is the object's to close.
    phone.Expect(kSocketServer, "28 01 00 00 07").Reply("29 00");
    EXPECT_OK(gprs->CloseConnection(0));
}

TEST_F(Gprs, APingWhoseClientLetsGoInsideTheFirstReplyEndsBeforeItsObject)
{
    Open();
    const std::string reply = "62 01 04 00*4 00 00 00 0C 00 00 00 00";
    phone.Expect(kSocketServer, "60 01 01 00 00 00 02 00 00 00 64 00 08 00 01 2F 08 04 04 0A 00 00 01")
        .Reply("61 01 01")
        .Reply(reply);
    // As a script calls it: the call holds no reference of its own, so the handler lets go of the last one.
    IGprsData* const link = gprs.Get();
    std::jthread phoneGoesOn;
    // The handler uses the recorder it belongs to, so the variable has to exist before the
    // recorder is built in it.
    std::optional<Recorder> events;
    events.emplace(gprs, [&](const CRecordedEvent&) {
        if (phoneGoesOn.joinable())
            return;
        // The recorder disconnects while gprs still holds a reference, that is, while the object
        // is certain to exist.
        events->Unadvise();
        // This Detach is the smart pointer's, not the object's method of that name. It gives up
        // the reference without releasing it, so the fixture does not release it a second time at
        // the end. The count returned tells whether it was the last.
        const ULONG left = gprs.Detach()->Release();
        // The count is captured by value because it is a local of the handler, which returns while
        // this thread is still running.
        phoneGoesOn = std::jthread([&, left] {
            // An object that did not survive that release is ended on another thread once the event is over;
            // the phone's next notification comes after that.
            if (left == 0)
                host.log->WaitFor("Destroying object class CGprsData");
            phone.Reply(reply);
            phone.Reply("62 01 10 00*8 01 00 00 00 40 18 00 00 | 00 00 00 02 | 00 00 00 02 | 00 00 00 0A | "
                        "00 00 00 0E | 00 00 00 0C");
        });
    });

    // The raw pointer serves for this one call and must not be used afterwards, as the object may
    // be gone by then.
    EXPECT_OK(link->Ping(2, 8, 100, Text(L"10.0.0.1")));
    JoinWithin(phoneGoesOn, kPatienceMs, "the phone's replies after the release");
    // The second reply and the statistics come after the recorder has disconnected, which leaves
    // the first event alone.
    EXPECT_THAT(events->TakeAll(), testing::SizeIs(1));
    const std::vector<CLogEntry> entries = host.log->GetEntries();
    // Gives an index into the log, or the number of entries if nothing matches.
    const auto position = [&](auto is) { return std::ranges::find_if(entries, is) - entries.begin(); };
    const auto pingEnded = position([](const CLogEntry& entry) {
        return entry.kind == CLogEntry::kLeave && entry.text == "CGprsData::Ping";
    });
    const auto destroyed = position([](const CLogEntry& entry) {
        return entry.text.find("Destroying object class CGprsData") != std::string::npos;
    });
    // Read together, the two checks also prove that both entries exist: a missing one would have
    // the index size(entries), and the chain would break.
    EXPECT_LT(pingEnded, destroyed);
    EXPECT_LT(destroyed, std::ssize(entries));
}

TEST_F(Gprs, APingThatTheServerRefusesOrForgetsFails)
{
    const std::string request = "60 00 01 00 00 00 01 00 00 00 01 00 01 00 01 2F 08 04 04 0A 00 00 01";
    const auto ping = [&] { return gprs->Ping(1, 1, 1, Text(L"10.0.0.1")); };

    // Three different refusals: an error message naming request 60, an acknowledgement with status
    // 02 whose value goes into the code, and a message of the kind that answers a version request.
    phone.Expect(kSocketServer, request).Reply("F0 01 60 00 00 00 00");
    EXPECT_FAILS(ping(), 0x841C032B, "f0,01,60");
    phone.Expect(kSocketServer, request).Reply("61 00 02");
    EXPECT_FAILS(ping(), 0x841C0702, "61,00,02");
    phone.Expect(kSocketServer, request).Reply("F0 13 09 00 00 00 00");
    EXPECT_FAILS(ping(), 0x841C032C, "f0,13,09");
    // The ping is accepted but no notification follows, so waiting for the notifications has to
    // time out as well.
    phone.Expect(kSocketServer, request).Reply("61 00 01").Silence();
    EXPECT_FAILS_WITH_TRANSPORT_TEXT(ping(), kTimedOut);
}

TEST_F(Gprs, AttachAndDetachThroughThePacketDataServer)
{
    // A value that no attach returns, to show that refused arguments leave the result alone.
    long result = 7;
    EXPECT_FAILS(gprs->Attach(0, nullptr), kNullPointer);
    EXPECT_FAILS(gprs->Attach(2, &result), kBadValue);
    EXPECT_EQ(result, 7);

    // A new object knows no version, and so detaches the old way.
    phone.Expect(kGpdsServer, "16").Reply("17 01 01");
    EXPECT_OK(gprs->Detach());

    // A refused attach sets the result to 255 and a successful one to 0. The code depends on the
    // cause in the third byte: 07 has a code and a text of its own, 01 is reported by its number,
    // and 00 has a separate code.
    const struct
    {
        const char* response;
        DWORD code;
        long result;
        const char* text;
    } attaches[] = {
        {"14 00 07 00", 0x841C0903, 255, "GPRS services are not allowed"},
        {"14 00 01 00", 0x841C0919, 255, ": 1."},
        {"14 00 00 00", 0x841C0916, 255, "cause 0"},
        {"14 01 00 00", S_OK, 0, nullptr},
    };
    for (const auto& each : attaches) {
        // Each attach asks for the version first, and 10 01 means 16.1. The object remembers it,
        // which is what changes the detach request further down.
        phone.Expect(kGpdsServer, "F0 12 00").Reply("F0 13 10 01 00 00 00");
        phone.Expect(kGpdsServer, "13 01").Reply(each.response);
        const HRESULT code = gprs->Attach(1, &result);
        if (each.text)
            EXPECT_FAILS(code, each.code, each.text);
        else
            EXPECT_OK(code);
        EXPECT_EQ(result, each.result);
    }
    // One request for the detach and two for each of the four attaches, nine in all.
    EXPECT_THAT(TakeTimeOuts(), ElementsAre(10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000));

    // From 16.1 with conditions, of which there are none.
    phone.Expect(kGpdsServer, "16 00 00").Reply("17 00 01");
    EXPECT_FAILS(gprs->Detach(), 0x841C0917);
    phone.Expect(kGpdsServer, "16 00 00").Reply("17 01 00");
    EXPECT_FAILS(gprs->Detach(), 0x841C0918);
}

TEST_F(Gprs, ResetSocketsAsksEveryDescriptorToCloseWhateverTheAnswers)
{
    // Descriptors 0 to 254 are covered. The even ones get no answer and the odd ones a 04 05, and
    // neither may stop the loop or make the call fail.
    for (int descriptor = 0; descriptor < 255; ++descriptor) {
        CScriptedPhone::CStep& step =
            phone.Expect(kSocketServer, "03 " + ToHex(std::vector{std::uint8_t(descriptor)}));
        if (descriptor % 2 == 0)
            step.Silence();
        else
            step.Reply("04 05");
    }
    const auto reset = gprs.As<IGprsData2>();
    EXPECT_OK(reset->ResetSockets());
    // One entry for each descriptor proves that none was skipped after a time-out.
    EXPECT_EQ(TakeTimeOuts().size(), 255U);
}

TEST_F(Gprs, IndicationsReachTheLinksTheyAreFor)
{
    Open("08 02");
    Recorder events(gprs);
    const auto other = NewGprsData();
    Recorder otherEvents(other);
    const auto status = [](const char* linkId, const char* reservationId) {
        return std::string("2A 02 81 03 00 00 00 ") + linkId + " 00 04 " + reservationId;
    };

    // This object has link 1 and reservation id 7, so the first status fails on the link and the
    // second on the reservation id. The last one, with both at 00, is for everybody and is the
    // only one that the unopened object receives.
    phone.Indicate(kSocketServer, status("05", "00"));
    phone.Indicate(kSocketServer, status("01", "09"));
    phone.Indicate(kSocketServer, status("01", "07"));
    phone.Indicate(kSocketServer, status("00", "00"));
    EXPECT_EQ(events.Next(), "1(1, 129, 3)");
    EXPECT_EQ(events.Next(), "1(0, 129, 3)");
    EXPECT_EQ(otherEvents.Next(), "1(0, 129, 3)");

    // One that the decoder refuses is dropped, and the next one still comes.
    phone.Indicate(kSocketServer, "2A 02 80 03 00 01 00 01 00 04 07 2F 08 04");
    // The message before this one announces 8 bytes in sub-block 2F but ends after 3. This one is
    // complete, and its address 0A 09 08 07 is stored ahead of the event.
    phone.Indicate(kSocketServer, "2A 02 80 03 00 01 00 01 00 04 07 2F 08 04 04 0A 09 08 07");
    EXPECT_EQ(events.Next(), "1(1, 128, 3)");
    EXPECT_EQ(OwnAddress(gprs), L"10.9.8.7");
    EXPECT_TRUE(otherEvents.IsEmpty());
}

TEST_F(Gprs, AnOldServerSendsWhatOnlyTheRawReaderUnderstands)
{
    // No version is known yet, so indications are read in the oldest layout.
    Recorder events(gprs);
    const struct
    {
        const char* indication;
        const char* event;
        const wchar_t* address;
    } cases[] = {
        // An unknown sub-block, after an own address.
        {"2A 02 83 01 00 02 00 00 00 04 00 | 2F 08 04 04 0A 01 02 03 | 99 04 00 00", "1(0, 131, 1)",
         L"10.1.2.3"},
        // The link address of servers below 4.4, with a count where the decoder finds none.
        {"2A 02 80 01 00 02 00 00 00 04 00 | 27 18 00 00 04 04 0A 00 00 05 00*14 | 99 04 00 00",
         "1(0, 128, 1)", L"10.0.0.5"},
        // A sub-block that runs past the end: the reader stops there, and fires nothing.
        {"2A 02 80 01 00 02 00 00 00 04 00 | 99 04 00 00 | 98 08 00", nullptr, nullptr},
        {"2A 02 81 01 00 01 00 00 00 04 00 | 99 04 00 00", "1(0, 129, 1)", L"10.0.0.5"},
    };
    for (const auto& each : cases) {
        phone.Indicate(kSocketServer, each.indication);
        if (each.event) {
            EXPECT_EQ(events.Next(), each.event);
            EXPECT_EQ(OwnAddress(gprs), each.address);
        }
    }
    EXPECT_TRUE(LogHas("Vec data indication received"));
    EXPECT_TRUE(LogHas("Client address: 10.0.0.5"));
}

TEST_F(Gprs, ARawIndicationIsForTheLinkOfItsReservationId)
{
    // This object has no link yet, and the reservation id 0: only an indication's reservation id tells.
    Recorder events(gprs);
    // Without this, the counts at the end would include what was logged before the three
    // indications.
    host.log->Clear();
    // Of reservation 9; then one that ends ahead of its reservation id; then one for everybody.
    phone.Indicate(kSocketServer, "2A 02 81 01 00 01 00 00 00 04 09 | 99 04 00 00");
    phone.Indicate(kSocketServer, "2A 02 81 01 00 00 00 00 00 04");
    phone.Indicate(kSocketServer, "2A 02 81 01 00 01 00 00 00 04 00 | 99 04 00 00");
    // All three are logged on arrival, but one alone passes the check of its reservation id and
    // goes on to the worker thread, as the counts below confirm.
    EXPECT_EQ(events.Next(), "1(0, 129, 1)");
    EXPECT_TRUE(events.IsEmpty());
    EXPECT_EQ(host.log->Count("Network status 0.0 indication received"), 3U);
    EXPECT_EQ(host.log->Count("Network status 0. 0 indication coming for worker thread"), 1U);
    EXPECT_EQ(host.log->Count("Vec data indication received"), 1U);
}

TEST_F(Gprs, AnOldStatusTooShortForItsLinkIdIsLoggedAndThenDropped)
{
    Recorder events(gprs);
    for (const std::string& body : Bytes::ShortOldNetworkStatuses()) {
        // Each body is counted from an empty log: one entry for its arrival and none for the
        // worker.
        host.log->Clear();
        phone.Indicate(kSocketServer, body);
        EXPECT_EQ(host.log->Count("Network status 0.0 indication received"), 1U) << body;
        EXPECT_EQ(host.log->Count("Network status 0. 0 indication coming for worker thread"), 0U) << body;
    }
    // None of them reached the worker, which still fires the next one.
    phone.Indicate(kSocketServer, "2A 02 81 01 00 01 00 00 00 04 00 | 99 04 00 00");
    EXPECT_EQ(events.Next(), "1(0, 129, 1)");
    EXPECT_TRUE(events.IsEmpty());
}

} // namespace
