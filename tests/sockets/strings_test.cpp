#include "sockets/sockettest.h"

#include "com/module.h"
#include "support/apartment.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::Not;
using testing::StartsWith;

class StringTransfer : public CSocketTest
{};

TEST_F(StringTransfer, ReceivesPartsUntilOneIsShortOneCharacterForEachByte)
{
    const auto socket = Reserved();
    Events events(socket);
    const std::string request = "15 05 02 00 00 04 00";
    phone.Expect(kSocketServer, request).Reply("16 05 00 02 00 04 00 41*1024");
    phone.Expect(kSocketServer, request).Reply("16 05 00 02 00 04 00 42*1024");
    phone.Expect(kSocketServer, request).Reply("16 05 00 02 00 00 02 E9 43");
    TakeTimeOuts();
    Com::CBstr text;
    ASSERT_OK(socket->ReceiveString(2, text.Put()));
    EXPECT_EQ(text.ToString(), std::wstring(1024, L'A') + std::wstring(1024, L'B') + L"\u00E9C");
    EXPECT_THAT(TakeTimeOuts(), ElementsAre(2000, 2000, 2000));
    EXPECT_THAT(UntilCompleted(events),
                ElementsAre("2(1, 5)", "3(1, 5, 1024, rate)", "2(1, 5)", "3(1, 5, 2048, rate)", "2(1, 5)",
                            "3(1, 5, 2050, rate)", "5(1, 5, 0, null, 2050)"));

    phone.Expect(kSocketServer, request).Reply("16 05 00 02 00 00 00");
    ASSERT_OK(socket->ReceiveString(0, text.Put()));
    EXPECT_EQ(text.ToString(), L"");
}

TEST_F(StringTransfer, AReceiveThatFailsGivesNoTextAndNoCompletion)
{
    EXPECT_FAILS(Create<IPhoneSocket3>(CLSID_PhoneSocket)->ReceiveString(1, Com::CBstr().Put()), 0x841C0802);
    const auto socket = Reserved();
    EXPECT_FAILS(socket->ReceiveString(1, nullptr), 0x841C0801);
    EXPECT_FAILS(socket->ReceiveString(-1, Com::CBstr().Put()), 0x841C0802);

    Events events(socket);
    Com::CBstr text;
    const std::string request = "15 05 02 00 00 04 00";
    phone.Expect(kSocketServer, request).Reply("16 05 00 02 00 04 00 41*1024");
    phone.Expect(kSocketServer, request).Reply("16 05 07 02 00 00 00");
    EXPECT_FAILS(socket->ReceiveString(1, text.Put()), 0x841C0707, "15,05,02,00,00,04,00");
    EXPECT_EQ(text.Get(), nullptr);
    // A success for another socket, or of another kind, is no success.
    phone.Expect(kSocketServer, request).Reply("16 06 00 02 00 00 00");
    EXPECT_FAILS(socket->ReceiveString(1, text.Put()), 0x841C0807);
    phone.Expect(kSocketServer, request).Reply("16 05 00 04 00 00 00");
    EXPECT_FAILS(socket->ReceiveString(1, text.Put()), 0x841C0807);
    phone.Expect(kSocketServer, request).Silence();
    EXPECT_FAILS_WITH_TRANSPORT_TEXT(socket->ReceiveString(1, text.Put()), 0x84009004);
    Strings fired;
    while (!events.IsEmpty())
        fired.push_back(events.Next());
    EXPECT_THAT(fired, Contains(StartsWith("3(1, 5, 1024, ")));
    EXPECT_THAT(fired, Not(Contains(StartsWith("5("))));
}

TEST_F(StringTransfer, SendsWhatThePhoneHasNotTakenYetAndTellsTheTotalOnce)
{
    const auto socket = Reserved();
    Events events(socket);
    // Flow control takes two bytes, a partial success two more, and the last goes after them.
    phone.Expect(kSocketServer, "18 05 00 00 00 00 05 68 65 6C 6C 6F")
        .Reply("19 1A 05 00 00 00 00 00 02")
        .Reply("31 05 1B");
    phone.Expect(kSocketServer, "18 05 00 00 00 00 03 6C 6C 6F").Reply("19 00 05 00 00 00 00 00 02");
    phone.Expect(kSocketServer, "18 05 00 00 00 00 01 6F").Reply("19 00 05 00 00 00 00 00 01");
    TakeTimeOuts();
    EXPECT_OK(socket->SendString(Text(L"hello")));
    EXPECT_THAT(TakeTimeOuts(), ElementsAre(10000, 180000, 10000, 10000));
    EXPECT_THAT(events.Until(4), ElementsAre("6(1, 5, 26)", "6(1, 5, 27)", StartsWith("4(1, 5, 5, ")));

    phone.Expect(kSocketServer, "18 05 00 00 00 00 00").Reply("19 00 05 00 00 00 00 00 00");
    EXPECT_OK(socket->SendString(Text(L"")));
    EXPECT_THAT(events.Until(4), ElementsAre("4(1, 5, 0, 0.00000)"));
}

TEST_F(StringTransfer, ASendThatCannotBeRightFails)
{
    const auto socket = Reserved();
    EXPECT_FAILS(socket->SendString(nullptr), 0x841C0801);
    EXPECT_FAILS(socket->SendString(Text(L"\u0100")), 0x84030024);

    const std::string request = "18 05 00 00 00 00 02 68 69";
    phone.Expect(kSocketServer, request).Reply("19 07 05 00 00 00 00 00 00");
    EXPECT_FAILS(socket->SendString(Text(L"hi")), 0x841C0707, "18,05,00,00,00,00,02,68,69");
    phone.Expect(kSocketServer, request).Reply("19 00 05 00 00 00 00 00 03");
    EXPECT_FAILS(socket->SendString(Text(L"hi")), 0x841C0802);
    phone.Expect(kSocketServer, request).Reply("19 1A 05 00 00 00 00 00 00").Reply("31 05 1B");
    phone.Expect(kSocketServer, request).Reply("19 00 05 00 00 00 00 00 00");
    EXPECT_FAILS(socket->SendString(Text(L"hi")), 0x841C0802);
}

TEST_F(StringTransfer, AWaitForTheNetworkGivesUpAfterThreeMinutesEachMethodInItsOwnWay)
{
    const auto socket = Reserved();
    phone.Indicate(kSocketServer, kSuspended);
    // The socket writes this once it has taken the suspension in.
    ASSERT_TRUE(host.log->WaitFor("Success. Network indication detected."));
    // The three minutes pass at once, and only a wait of exactly that long is cut short. The socket here is
    // the one linked into this program.
    std::atomic<int> cut = 0;
    const auto patch = PATCH_IMPORT(Com::ThisModule(), WaitForSingleObject,
                                    [&, wait = &WaitForSingleObject](HANDLE handle, DWORD milliseconds) {
                                        constexpr DWORD kSuspensionMs = 180000;
                                        if (milliseconds != kSuspensionMs)
                                            return wait(handle, milliseconds);
                                        ++cut;
                                        return DWORD{WAIT_TIMEOUT};
                                    });

    const struct
    {
        const char* method;
        std::function<HRESULT()> call;
        DWORD code; ///< 0 for success.
        const char* log;
    } cases[] = {
        // A connect goes ahead all the same.
        {"Connect",
         [&] {
             phone.Expect(kSocketServer, "06 05 00 | 04 06 00 50 0A 00 00 01 00*12").Reply("07 00 00");
             return socket->Connect(Text(L"10.0.0.1"), 80);
         },
         0, "Connect: suspension was not cleared"},
        {"SendString", [&] { return socket->SendString(Text(L"hi")); }, 0x841C0804,
         "SendString: wait Suspension cleared timeout"},
        {"ReceiveString", [&] { return socket->ReceiveString(1, Com::CBstr().Put()); }, 0x841C0806,
         "ReceiveString: waiting for suspension cleared aborted by the system"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.method);
        const int before = cut;
        if (test.code == 0)
            EXPECT_OK(test.call());
        else
            EXPECT_FAILS(test.call(), test.code);
        EXPECT_EQ(cut - before, 1);
        EXPECT_EQ(host.log->Count(test.log), 1U);
    }
}

TEST_F(StringTransfer, TheDllsRatesAreWorkedOutInSinglePrecision)
{
    // A socket of the DLL's own link object, whose clock the phone moves on while a part is under way.
    const auto gprs = Get(Get(Create<ICallControl>(CLSID_CallControl), &ICallControl::get_DataTest),
                          &IDataTest::CreateNewGprsDataTest);
    phone.Expect(kSocketServer, "1E ?? ?? ?? ??").Reply("1F 00 05");
    Com::CPtr<IPhoneSocket> socket;
    ASSERT_OK(gprs->ReserveNewPhoneSocket(17, 4, socket.Put()));
    std::atomic<DWORD> now = 100000;
    const auto clock = PATCH_IMPORT(dll.Get(), GetTickCount, [&] { return now.load(); });
    const auto takes = [&](DWORD milliseconds) {
        return [&, milliseconds](const auto&) { now += milliseconds; };
    };

    // Each progress event's byte count and rate, with every digit of the rate.
    Com::CLocked<Strings> rates;
    Com::CEventSink<_IPhoneSocketEvents> sink;
    ASSERT_OK(sink.Advise(socket.Get(), [&](DISPID id, const DISPPARAMS& arguments) {
        constexpr DISPID kDataReceived = 3;
        constexpr DISPID kDataSent = 4;
        if (id == kDataReceived || id == kDataSent) {
            std::array<char, 64> text{};
            std::snprintf(text.data(), text.size(), "%ld(%ld, %.17g)", id, arguments.rgvarg[1].lVal,
                          arguments.rgvarg[0].dblVal);
            Strings all = rates.Get();
            all.emplace_back(text.data());
            rates.Set(std::move(all));
        }
        return S_OK;
    }));

    // Worked out with float arithmetic, which rounds every step: 1024 bytes in 1000 ms are 8.192 kilobits a
    // second, 1000 bytes in 3 ms are 2666.67 of them and 2604.17 of 1024 bits each.
    const std::string request = "15 05 02 00 00 04 00";
    phone.Expect(kSocketServer, request).Then(takes(1000)).Reply("16 05 00 02 00 04 00 41*1024");
    phone.Expect(kSocketServer, request).Reply("16 05 00 02 00 00 00");
    Com::CBstr text;
    ASSERT_OK(socket->ReceiveString(1, text.Put()));
    EXPECT_THAT(rates.Get(), ElementsAre("3(1024, 8.1920003890991211)", "3(1024, 8.1920003890991211)"));

    rates.Set({});
    phone.Expect(kSocketServer, request).Then(takes(3)).Reply("16 05 00 02 00 03 E8 42*1000");
    ASSERT_OK(socket->ReceiveString(1, text.Put()));
    EXPECT_THAT(rates.Get(), ElementsAre("3(1000, 2666.666748046875)"));

    rates.Set({});
    phone.Expect(kSocketServer, "18 05 00 00 00 03 E8 43*1000")
        .Then(takes(3))
        .Reply("19 00 05 00 00 00 00 03 E8");
    ASSERT_OK(socket->SendString(Text(std::wstring(1000, L'C'))));
    EXPECT_THAT(rates.Get(), ElementsAre("4(1000, 2604.166748046875)"));
    phone.VerifyDone();
}

/// A string sent under flow control, as the phone answers it at once: the notice that flow control is off has
/// come before the event that it is on is fired.
class FlowControlUnderWay : public StringTransfer
{
protected:
    static constexpr DWORD kFlowControlOn = 0x841C080A;
    static constexpr const char* kRefusal = "The socket is sending a string under flow control";
    static constexpr const char* kSend = "18 05 00 00 00 00 02 68 69";
    static constexpr const char* kAllEvents[] = {"6(0, 5, 26)", "6(0, 5, 27)", "4(0, 5, 2, rate)"};

    /// A socket of the DLL's own link object, as a script has it.
    Com::CPtr<IPhoneSocket> ReserveThroughTheDll()
    {
        const auto gprs = Get(Get(Create<ICallControl>(CLSID_CallControl), &ICallControl::get_DataTest),
                              &IDataTest::CreateNewGprsDataTest);
        phone.Expect(kSocketServer, "1E ?? ?? ?? ??").Reply("1F 00 05");
        Com::CPtr<IPhoneSocket> socket;
        EXPECT_OK(gprs->ReserveNewPhoneSocket(17, 4, socket.Put()));
        return socket;
    }

    /// The first send meets flow control; once it is off, the whole text goes again and is taken.
    void ExpectSendUnderFlowControl()
    {
        phone.Expect(kSocketServer, kSend).Reply("19 1A 05 00 00 00 00 00 00").Reply("31 05 1B");
        phone.Expect(kSocketServer, kSend).Reply("19 00 05 00 00 00 00 00 02");
    }

    static bool IsFlowControlOn(const CRecordedEvent& event) { return event.text == kAllEvents[0]; }

    /// The events, with the rate of the one that tells what was sent left out.
    static Strings Texts(const std::vector<CRecordedEvent>& events)
    {
        Strings texts;
        for (const CRecordedEvent& event : events) {
            texts.push_back(event.text);
            if (event.text.starts_with("4("))
                texts.back() = event.text.substr(0, event.text.rfind(", ")) + ", rate)";
        }
        return texts;
    }
};

TEST_F(FlowControlUnderWay, ARequestFromInsideItsEventIsRefusedAndTheSendEndsAsItWould)
{
    // As a script engine calls it: the object is its apartment's own, and the handler runs on the sending
    // thread, inside the send.
    RunInSingleThreadedApartment([&] {
        const Com::CPtr<IPhoneSocket> socket = ReserveThroughTheDll();
        const struct
        {
            const char* name;
            std::function<HRESULT()> request;
        } cases[] = {
            {"a send", [&] { return socket->SendString(Text(L"no")); }},
            {"a close", [&] { return socket->Close(0); }},
        };
        for (const auto& [name, request] : cases) {
            SCOPED_TRACE(name);
            ExpectSendUnderFlowControl();
            std::vector<testing::AssertionResult> refusals;
            Events events(socket, [&](const CRecordedEvent& event) {
                if (IsFlowControlOn(event))
                    refusals.push_back(Fails(request(), kFlowControlOn, kRefusal));
            });
            const std::size_t requests = phone.GetRequests().size();
            EXPECT_OK(socket->SendString(Text(L"hi")));
            // Nothing went for the request that was refused.
            EXPECT_EQ(phone.GetRequests().size(), requests + 2);
            ASSERT_EQ(refusals.size(), 1U);
            EXPECT_TRUE(refusals.front());
            const std::vector<CRecordedEvent> fired = events.TakeAll();
            EXPECT_THAT(Texts(fired), ElementsAreArray(kAllEvents));
            for (const CRecordedEvent& event : fired)
                EXPECT_EQ(event.thread, GetCurrentThreadId()) << event.text;
        }
    });
}

TEST_F(FlowControlUnderWay, ARequestFromAThreadThatItsEventWaitsForIsRefusedAtOnce)
{
    const Com::CPtr<IPhoneSocket> socket = ReserveThroughTheDll();
    ExpectSendUnderFlowControl();
    // As a client in another apartment is called: its handler waits for a thread that is not the sending one,
    // which must not wait for the stream, nor take the notice that the send has still to read.
    std::future<testing::AssertionResult> closed;
    Events events(socket, [&](const CRecordedEvent& event) {
        if (!IsFlowControlOn(event))
            return;
        closed = std::async(std::launch::async, [&] {
            const Com::CApartment apartment;
            return Fails(socket->Close(0), kFlowControlOn, kRefusal);
        });
        // Bounded, so that a stream held through the event fails the test instead of hanging it.
        EXPECT_EQ(closed.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "The event was fired with the stream held";
    });

    EXPECT_OK(socket->SendString(Text(L"hi")));
    ASSERT_TRUE(closed.valid());
    EXPECT_TRUE(closed.get());
    EXPECT_THAT(Texts(events.TakeAll()), ElementsAreArray(kAllEvents));

    // Once the send has ended, the socket is the client's to close, in the layout of a server of no known
    // version.
    phone.Expect(kSocketServer, "03 05").Reply("04 00 05");
    EXPECT_OK(socket->Close(0));
    phone.VerifyDone();
}

TEST_F(StringTransfer, TheHealthyPhoneEchoesAConnectedSocket)
{
    UseHealthyPhone();
    const auto socket = Reserved();
    EXPECT_FAILS(socket->SendString(Text(L"early")), 0x841C0707);
    EXPECT_OK(socket->Connect(Text(L"10.0.0.1"), 7));
    EXPECT_OK(socket->SendString(Text(L"echo me")));
    Com::CBstr echo;
    EXPECT_OK(socket->ReceiveString(5, echo.Put()));
    EXPECT_EQ(echo.ToString(), L"echo me");
    EXPECT_OK(socket->Close(0));
}

} // namespace
