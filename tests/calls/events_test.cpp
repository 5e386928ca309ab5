#include "calls/calltest.h"

#include <thread>

namespace {

using testing::ElementsAre;
using Recorder = CEventRecorder<_ICallTest2Events>;

constexpr long kWaitMs = 20000;

class Events : public CCallTestBase
{
protected:
    Events() { EXPECT_OK(callTest->put_Timeout(kWaitMs)); }

    Recorder events{callTest};
};

TEST_F(Events, EachIndicationBecomesItsEventInOrder)
{
    // With a cause: the halves of byte 22, then the cause twice.
    phone.Indicate(kCallServer, "0F 89 03 0A 04 06 00 07 04 01 00 08 04 21 10 00");
    phone.Indicate(kCallServer, "1B 02 01 11 04 01 00");
    phone.Indicate(kCallServer, "A0 03 01 B6 04 01 00");
    phone.Indicate(kCallServer, "A0 03 01 B6 04 00 00");
    // Without a hold indicator, a notification is no event.
    phone.Indicate(kCallServer, "A0 03 01 B1 04 01 00");
    phone.Indicate(kVipServer, "15 02 00");
    phone.Indicate(kVipServer, "15 01 00");
    phone.Indicate(kVipServer, "15 07 00");
    // Faulty: logged and dropped.
    phone.Indicate(kCallServer, "0F 81 03 0A 04 08 00 07 04 01 00");
    // Of no server that it listens to.
    phone.Indicate(kSimlessServer, "18 22");
    phone.Indicate(kCallServer, "0F 04 02 0A 04 08 00 07 04 01 00 00");

    EXPECT_EQ(events.Next(), "2(1, 6, 1, 2, 16, 16)");
    EXPECT_EQ(events.Next(), "3(2, 1)");
    EXPECT_EQ(events.Next(), "2(3, 11, 0, 0, -1, -1)");
    EXPECT_EQ(events.Next(), "2(3, 13, 0, 0, -1, -1)");
    EXPECT_EQ(events.Next(), "2(1, 18, 0, 0, -1, -1)");
    EXPECT_EQ(events.Next(), "2(1, 17, 0, 0, -1, -1)");
    EXPECT_EQ(events.Next(), "2(1, -1, 0, 0, -1, -1)");
    EXPECT_EQ(events.Next(), "2(4, 8, 0, 0, -1, -1)");
    EXPECT_EQ(host.log->Count("Call Gsm Notification indication received: "), 3U);
    EXPECT_EQ(host.log->Count("CStatusInd_000_000::SetData()"), 1U);
}

TEST_F(Events, AStatusIndicationCountsOneSubBlockTooFewOrEndsInAZero)
{
    // The count is one short: the cause is read all the same.
    phone.Indicate(kCallServer, "0F 81 02 0A 04 08 00 07 04 01 00 08 04 00 10");
    // Status and mode alone, counted as one.
    phone.Indicate(kCallServer, "0F 82 01 0A 04 02 00 07 04 01 00");
    // A count of none; sub-blocks that other status indications may carry.
    phone.Indicate(kCallServer, "0F 83 00 0A 04 08 00 07 04 01 00 00");
    phone.Indicate(kCallServer, "0F 83 03 0A 04 08 00 07 04 01 00 19 04 00 00");
    phone.Indicate(kCallServer, "0F 83 03 0A 04 08 00 07 04 01 00 1B 04 00 00");
    // Each zero after the last sub-block is passed over, as long as there are turns left.
    phone.Indicate(kCallServer, "0F 84 04 0A 04 05 00 07 04 01 00 00 00");

    EXPECT_EQ(events.Next(), "2(1, 8, 0, 0, 16, 16)");
    EXPECT_EQ(events.Next(), "2(2, 2, 0, 0, -1, -1)");
    EXPECT_EQ(events.Next(), "2(4, 5, 0, 0, -1, -1)");
    EXPECT_EQ(host.log->Count("works out as -1"), 1U);
    EXPECT_EQ(host.log->Count("sub-block 25 is not expected"), 1U);
    EXPECT_EQ(host.log->Count("sub-block 27 is not expected"), 1U);
}

TEST_F(Events, AnIncomingCallIsOfferedAndThenWaitedFor)
{
    // A short indication, of the call id 9 and a cause.
    phone.Indicate(kCallServer, "03 09 02 07 04 01 00 08 04 00 11");
    const CRecordedEvent offered = events.NextEvent();
    ASSERT_EQ(offered.text, "1(object)");
    const auto call = offered.objects.front().As<IActiveCall>();
    EXPECT_EQ(Value(call, &IActiveCall::get_Id), 1);
    EXPECT_EQ(Value(call, &IActiveCall::get_Cause), 17);
    EXPECT_EQ(Value(call, &IActiveCall::get_Status), -1);
    EXPECT_NE(offered.thread, GetCurrentThreadId());

    // Once it rings, a wait takes it at once.
    phone.Indicate(kCallServer, "0F 01 02 0A 04 02 00 07 04 01 00 00");
    EXPECT_EQ(events.Next(), "2(1, 2, 0, 0, -1, -1)");
    Com::CPtr<IActiveCall> taken;
    EXPECT_OK(callTest->WaitForIncomingCall(taken.Put()));
    EXPECT_EQ(taken.Get(), call.Get());

    phone.Expect(kCallServer, "07 01 00").Reply("08 01 00");
    EXPECT_OK(taken->AnswerCall());
}

TEST_F(Events, AWaitIsWokenByACallThatComesWhileItWaits)
{
    const auto patch = PATCH_IMPORT(dll.Get(), WaitForSingleObject, [&](HANDLE handle, DWORD milliseconds) {
        if (milliseconds == kWaitMs)
            phone.Indicate(kCallServer, "03 02 01 07 04 01 00");
        return WaitForSingleObject(handle, milliseconds == kWaitMs ? kPatienceMs : milliseconds);
    });
    Com::CPtr<IActiveCall> call;
    EXPECT_OK(callTest->WaitForIncomingCall(call.Put()));
    EXPECT_EQ(Value(call, &IActiveCall::get_Id), 2);
    EXPECT_EQ(events.Next(), "1(object)");
}

TEST_F(Events, AWaitWithoutACallGivesACallThatIsGone)
{
    EXPECT_FAILS(callTest->WaitForIncomingCall(nullptr), 0x841C0101);
    EXPECT_OK(callTest->put_Timeout(0));
    // Not yet ringing, so not taken.
    phone.Indicate(kCallServer, "03 01 01 07 04 01 00");
    EXPECT_EQ(events.Next(), "1(object)");

    Com::CPtr<IActiveCall> call;
    EXPECT_FAILS(callTest->WaitForIncomingCall(call.Put()), 0x841C010C);
    ASSERT_TRUE(call);
    long id = 0;
    EXPECT_FAILS(call->get_Id(&id), 0x841C010E);
    EXPECT_EQ(Value(call, &IActiveCall::get_Cause), 2);
    EXPECT_EQ(host.log->Count("    Timeout. No incoming call detected"), 1U);
}

TEST_F(Events, AFailedCallObjectLosesOnlyItsOwnCall)
{
    {
        const Com::CEvent refused;
        const auto patch = PATCH_IMPORT(dll.Get(), CreateEventW, [&](const auto&...) -> HANDLE {
            refused.Set();
            return nullptr;
        });
        phone.Indicate(kCallServer, "03 01 01 07 04 01 00");
        ASSERT_EQ(refused.Wait(kPatienceMs), WAIT_OBJECT_0);
    }
    phone.Indicate(kCallServer, "03 02 01 07 04 01 00");
    const CRecordedEvent offered = events.NextEvent();
    ASSERT_EQ(offered.text, "1(object)");
    EXPECT_EQ(Value(offered.objects.front().As<IActiveCall>(), &IActiveCall::get_Id), 2);
}

TEST_F(Events, TheHealthyPhoneReportsTheAnswerAndTheDtmf)
{
    UseHealthyPhone();
    const auto call = Dial(1, L"123");
    EXPECT_EQ(events.Next(), "2(1, 8, 0, 0, -1, -1)");
    EXPECT_OK(call->SendDtmf(1, Text(L"1")));
    EXPECT_EQ(events.Next(), "3(1, 1)");
    Dial(163, L"123");
    EXPECT_EQ(events.Next(), "2(1, 17, 0, 0, -1, -1)");
    EXPECT_EQ(events.Next(), "2(1, 8, 0, 0, -1, -1)");
}

} // namespace
