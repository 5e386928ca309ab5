#include "calls/calltest.h"

#include <algorithm>
#include <functional>

namespace {

constexpr long kWaitMs = 20000;
constexpr DWORD kTimedOut = 0x84009004;
/// The text of the DLL's own table: the simulated transport words it otherwise.
constexpr const char* kTimedOutText = "Phone transport: The phone did not answer in time.";
constexpr const char* kAnswered = "0F 81 02 0A 04 08 00 07 04 01 00 00";

class ActiveCall : public CCallTestBase
{
protected:
    ActiveCall()
    {
        EXPECT_OK(callTest->put_Timeout(kWaitMs));
        call = DialedCall();
    }

    /// WaitForAnswer, with `body` indicated by the call server once the call waits. It waits no longer.
    HRESULT WaitForAnswerWhile(const std::string& body)
    {
        const auto patch =
            PATCH_IMPORT(dll.Get(), WaitForSingleObject, [&](HANDLE handle, DWORD milliseconds) {
                if (milliseconds != kWaitMs)
                    return WaitForSingleObject(handle, milliseconds);
                phone.Indicate(kCallServer, body);
                return WaitForSingleObject(handle, 0);
            });
        return call->WaitForAnswer();
    }

    long Field(HRESULT (STDMETHODCALLTYPE IActiveCall::*getter)(long*)) { return Value(call, getter); }

    Com::CPtr<IActiveCall> call;
};

TEST_F(ActiveCall, AnswerMatchesTheCallIdAndMapsACause)
{
    phone.Expect(kCallServer, "07 01 00").Reply("08 81 00");
    EXPECT_OK(call->AnswerCall());

    phone.Expect(kCallServer, "07 01 00").Reply("08 82 00");
    EXPECT_FAILS(call->AnswerCall(), 0x841C010B);

    // The cause type is the low half of byte 15, the cause type cs its high half.
    phone.Expect(kCallServer, "07 01 00").Reply("08 01 01 08 04 00 11");
    EXPECT_FAILS(call->AnswerCall(), 0x841C0131, "cause 17");
    EXPECT_EQ(Field(&IActiveCall::get_Cause), 17);

    // A failed exchange is reported with the DLL's text and an error record, even through a transport that
    // gives no text.
    UsePlainTransport();
    phone.Expect(kCallServer, "07 01 00").Silence();
    host.log->Clear();
    EXPECT_FAILS(call->AnswerCall(), kTimedOut, kTimedOutText);
    EXPECT_EQ(std::ranges::count_if(host.log->GetEntries(),
                                    [](const Simulator::CLogEntry& entry) {
                                        return entry.kind == Simulator::CLogEntry::kError &&
                                               entry.level == 1 &&
                                               static_cast<DWORD>(entry.code) == kTimedOut;
                                    }),
              1);

    const auto errors = call.As<ISupportErrorInfo>();
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IActiveCall), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_ICallTest2), S_FALSE);
}

// AnswerCall passes a failed exchange through a report of its own; the phone's refusal must not take that
// way, or it would lose its messages and be logged twice.
TEST_F(ActiveCall, AnAnswerRefusedByTheCallServerIsReportedOnceWithItsMessages)
{
    constexpr DWORD kCause17 = 0x841C0131;
    phone.Expect(kCallServer, "07 01 00").Reply("08 01 01 08 04 00 11");
    host.log->Clear();
    EXPECT_FAILS(call->AnswerCall(), kCause17,
                 "The call server (Call server) refused the request with cause 17. Request: 00,00,10,01,");
    EXPECT_EQ(std::ranges::count_if(host.log->GetEntries(),
                                    [](const Simulator::CLogEntry& entry) {
                                        return entry.kind == Simulator::CLogEntry::kError &&
                                               static_cast<DWORD>(entry.code) == kCause17;
                                    }),
              1);
}

TEST_F(ActiveCall, ReleaseEndsTheCallWhateverThePhoneSays)
{
    phone.Expect(kCallServer, "09 01 01 08 04 00 03").Reply("0A 01 01 08 04 00 03");
    EXPECT_OK(call->ReleaseCall());
    EXPECT_EQ(Field(&IActiveCall::get_Cause), 3);
    long id = 0;
    EXPECT_FAILS(call->get_Id(&id), 0x841C010E);
    EXPECT_FAILS(call->ReleaseCall(), 0x841C010E);
    // The text of the first failure is kept.
    EXPECT_FAILS(call->AnswerCall(), 0x841C010E, "no longer exists");
    EXPECT_FAILS(call->Hold(2), 0x841C010E);
    EXPECT_FAILS(call->WaitForAnswer(), 0x841C010E);

    const auto rejected = DialedCall();
    phone.Expect(kCallServer, "09 01 01 08 04 00 04").Reply("0A 01 01 08 04 00 05");
    EXPECT_FAILS(rejected->RejectIncomingCall(), 0x841C0125, "cause 5");
    EXPECT_EQ(Value(rejected, &IActiveCall::get_Cause), 5);
    EXPECT_FAILS(rejected->get_Id(&id), 0x841C010E);

    const auto silent = DialedCall();
    phone.Expect(kCallServer, "09 01 01 08 04 00 03").Reply("0A 01 00");
    EXPECT_FAILS(silent->ReleaseCall(), 0x840E0001);
    EXPECT_FAILS(silent->get_Id(&id), 0x841C010E);
}

TEST_F(ActiveCall, HoldAndDtmfFailOnACauseAsAnswerDoes)
{
    phone.Expect(kCallServer, "11 01 01 09 04 02 00").Reply("12 81 01 09 04 02 00");
    EXPECT_OK(call->Hold(2));
    // Byte 15 is the operation's second byte here.
    phone.Expect(kCallServer, "11 01 01 09 04 03 00").Reply("12 01 02 09 04 03 00 08 04 00 10");
    EXPECT_FAILS(call->Hold(3), 0x841C0130, "cause 16");
    EXPECT_EQ(host.log->Count("   call-cause: 16"), 1U);

    phone.Expect(kCallServer, "17 01 01 10 08 05 02 00 31 00 32").Reply("18 81 00");
    EXPECT_OK(call->SendDtmf(5, Text(L"12")));
    phone.Expect(kCallServer, "17 01 01 10 08 05 02 00 31 00 32").Reply("18 01 01 08 04 00 10");
    EXPECT_FAILS(call->SendDtmf(5, Text(L"12")), 0x841C0130);
    EXPECT_EQ(host.log->Count("Sending Dtmf string failed:"), 1U);
    EXPECT_FAILS(call->SendDtmf(5, nullptr), 0x841C0101);

    // Without bit 7 of its call id byte a call takes no DTMF.
    phone.Expect(kCallServer, "01 ??*18").Reply("02 01 00");
    const auto plain = Dial(1, L"123");
    EXPECT_FAILS(plain->SendDtmf(5, Text(L"12")), 0x841C0114, "DTMF");
}

TEST_F(ActiveCall, AVipCallIsAnsweredAndReleasedOnItsServerButHeldOnTheCallServer)
{
    phone.Expect(kVipServer, "07 ??*14").Reply("08 00 00");
    const auto vip = Dial(163, L"123");
    phone.Expect(kVipServer, "01 00 00").Reply("02 00 00");
    EXPECT_OK(vip->AnswerCall());
    phone.Expect(kVipServer, "01 00 00").Reply("02 00 01 13 00 00 08 02 00 00 00");
    EXPECT_FAILS(vip->AnswerCall(), 0x841C01A2, "Vip call server (Vip call server)");
    phone.Expect(kCallServer, "11 01 01 09 04 02 00").Reply("12 01 01 09 04 02 00");
    EXPECT_OK(vip->Hold(2));

    // The call server tells which Vip calls take DTMF: one digit each, in order.
    EXPECT_FAILS(vip->SendDtmf(7, Text(L"1#9")), 0x841C0114);
    phone.Indicate(kCallServer, "0F 81 02 0A 04 08 00 07 04 A3 00 00");
    EXPECT_EQ(Value(vip, &IActiveCall::get_Type), 163);
    phone
        .Expect(kVipServer,
                "0B 00 03 | 0F 00 00 08 31 00 00 07 | 0F 00 00 08 23 00 00 07 | 0F 00 00 08 39 00 00 07")
        .Reply("0C 00 00");
    EXPECT_OK(vip->SendDtmf(7, Text(L"1#9")));

    phone.Expect(kVipServer, "10 00 00").Reply("11 00 00");
    EXPECT_OK(vip->ReleaseCall());
    EXPECT_EQ(Value(vip, &IActiveCall::get_Id), 1);
}

TEST_F(ActiveCall, WaitForAnswerEndsOnAnAnswerOrATermination)
{
    EXPECT_OK(WaitForAnswerWhile(kAnswered));
    EXPECT_EQ(Field(&IActiveCall::get_Status), 8);
    EXPECT_EQ(Field(&IActiveCall::get_Type), 1);

    // An answer before the wait does not count; nor does one for another call.
    phone.Indicate(kCallServer, kAnswered);
    EXPECT_FAILS(WaitForAnswerWhile("0F 82 02 0A 04 08 00 07 04 01 00 00"), 0x841C010C, "time-out");
    EXPECT_EQ(Field(&IActiveCall::get_Cause), 2);
    EXPECT_EQ(host.log->Count("    Wrong call id."), 1U);

    // A terminated indication with a sub-block of a newer layout ends the call too.
    EXPECT_FAILS(WaitForAnswerWhile("0C 81 03 08 04 00 10 07 04 01 00 20 04 03 01"), 0x841C010E);
    EXPECT_EQ(Field(&IActiveCall::get_Status), 15);
    EXPECT_EQ(Field(&IActiveCall::get_Cause), 16);
}

TEST_F(ActiveCall, AReleaseIndicationEndsTheCallWithoutWakingTheWait)
{
    EXPECT_FAILS(WaitForAnswerWhile("0B 81 01 08 04 00 10"), 0x841C010C);
    EXPECT_EQ(Field(&IActiveCall::get_Type), -1);
    EXPECT_EQ(Field(&IActiveCall::get_Status), -1);
    EXPECT_EQ(Field(&IActiveCall::get_Cause), 2);
    long id = 0;
    EXPECT_FAILS(call->get_Id(&id), 0x841C010E);
}

TEST_F(ActiveCall, IndicationsOfOtherServersOrThatAreFaultyChangeNothing)
{
    // The Vip call server's indications are the call test object's.
    phone.Indicate(kVipServer, "15 02 00");
    // Counted but not there: logged and dropped, and the next one is taken.
    phone.Indicate(kCallServer, "0F 81 03 0A 04 08 00 07 04 01 00");
    EXPECT_EQ(Field(&IActiveCall::get_Status), -1);
    EXPECT_OK(WaitForAnswerWhile(kAnswered));

    // A call of mode 2 belongs to neither server, though it can still be held.
    phone.Indicate(kCallServer, "0F 81 02 0A 04 06 00 07 04 02 00 00");
    EXPECT_EQ(Field(&IActiveCall::get_Type), 2);
    // The call's own stream is made first: without it, that is the failure. AnswerCall alone reports it with
    // a text of its own; the others pass on what the transport said.
    FailTransportCall("VRDRegister", kTimedOut);
    EXPECT_FAILS(call->AnswerCall(), kTimedOut, kTimedOutText);
    for (const auto& request : std::initializer_list<std::function<HRESULT()>>{
             [&] { return call->RejectIncomingCall(); }, [&] { return call->SendDtmf(1, Text(L"1")); }}) {
        FailTransportCall("VRDRegister", 0x84001234);
        EXPECT_FAILS_WITH_TRANSPORT_TEXT(request(), 0x84001234, "VRDRegister");
    }
    EXPECT_FAILS(call->AnswerCall(), 0x841C0129);
    EXPECT_FAILS(call->ReleaseCall(), 0x841C0129);
    EXPECT_FAILS(call->SendDtmf(1, Text(L"1")), 0x841C0129);
    phone.Expect(kCallServer, "11 01 01 09 04 02 00").Reply("12 01 01 09 04 02 00");
    EXPECT_OK(call->Hold(2));
}

TEST_F(ActiveCall, TheHealthyPhoneAnswersAfterASecond)
{
    UseHealthyPhone();
    const auto answered = Dial(1, L"+4912345");
    EXPECT_OK(answered->WaitForAnswer());
    EXPECT_OK(answered->SendDtmf(1, Text(L"42")));
    EXPECT_OK(answered->Hold(2));
    EXPECT_OK(answered->ReleaseCall());

    const auto vip = Dial(163, L"777");
    EXPECT_OK(vip->WaitForAnswer());
    EXPECT_EQ(Value(vip, &IActiveCall::get_Type), 163);
    EXPECT_OK(vip->SendDtmf(1, Text(L"5")));
    EXPECT_OK(vip->ReleaseCall());
}

} // namespace
