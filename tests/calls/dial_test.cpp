#include "calls/calltest.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class Dialling : public CCallTestBase
{};

TEST_F(Dialling, TheRootHandsOutOneCallTestObject)
{
    EXPECT_THAT(host.indications.GetSubscriptions(), ElementsAre(1, 177));
    EXPECT_EQ(Get(root, &ICallControl2::get_CallTest).Get(), callTest.Get());
    const auto first = Com::CPtr<ICallControl>(root.As<ICallControl>());
    Com::CPtr<ICallTest2> again;
    EXPECT_OK(first->get_CallTest(again.Put()));
    EXPECT_EQ(again.Get(), callTest.Get());
    EXPECT_NE(Get(Create<ICallControl2>(CLSID_CallControl), &ICallControl2::get_CallTest).Get(),
              callTest.Get());
    EXPECT_FAILS_WITHOUT_TEXT(root->get_CallTest(nullptr), E_POINTER);
    EXPECT_EQ(host.log->Count("Constructing object class CCallTest2"), 2U);
    // That of the other root has gone.
    EXPECT_EQ(host.log->Count("Unsubscribing from Indication Manager"), 1U);
    EXPECT_EQ(host.log->Count("Destroying object class CCallTest2"), 1U);
    EXPECT_THAT(host.indications.GetSubscriptions(), ElementsAre(1, 177));

    const auto errors = callTest.As<ISupportErrorInfo>();
    for (const IID& iid : {IID_ICallTest2, IID_ICallTest3, IID_ICallTest4})
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(iid), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

TEST_F(Dialling, SendsTheNumberWithoutItsPlusAndTheSubaddressesGiven)
{
    // An international number: address type 0x11, and three UTF-16 digits.
    phone.Expect(kCallServer, "01 00 02 | 07 04 01 00 | 03 0C 11 00 00 03 00 31 00 32 00 33")
        .Reply("02 81 00");
    const auto international = Dial(1, L"+123");
    EXPECT_EQ(Value(international, &IActiveCall::get_Id), 1);
    EXPECT_EQ(Value(international, &IActiveCall::get_Type), 1);
    EXPECT_EQ(Value(international, &IActiveCall::get_Status), -1);
    EXPECT_EQ(Value(international, &IActiveCall::get_Cause), -1);
    EXPECT_EQ(host.log->Count("Destination: 123"), 1U);

    // Only the first character is looked at; subaddresses go as bytes.
    phone
        .Expect(kCallServer,
                "01 00 03 | 07 04 01 00 | 03 0C 00 00 00 03 00 31 00 2B 00 32 | 04 08 02 61 62 00*3")
        .Reply("02 02 00");
    EXPECT_EQ(Value(Dial(1, L"1+2", L"ab"), &IActiveCall::get_Id), 2);

    phone.Expect(kCallServer, "01 00 03 | 07 04 01 00 | 03 08 00 00 00 01 00 35 | 02 08 03 78 79 7A 00*2")
        .Reply("02 03 00");
    Dial(1, L"5", L"", L"xyz");
}

TEST_F(Dialling, AVipCallHasNoSubaddressesAndTheIdOne)
{
    phone.Expect(kVipServer, "07 00 01 | E0 0C 11 00 00 03 00 31 00 32 00 33").Reply("08 00 00");
    const auto call = Dial(163, L"+123", L"ab", L"cd");
    EXPECT_EQ(Value(call, &IActiveCall::get_Id), 1);
    EXPECT_EQ(Value(call, &IActiveCall::get_Type), 163);
}

TEST_F(Dialling, ACallIdOfZeroGivesACallThatIsGone)
{
    phone.Expect(kCallServer, "01 ??*18").Reply("02 00 00");
    const auto call = Dial(1, L"123");
    long id = 0;
    EXPECT_FAILS(call->get_Id(&id), 0x841C010E, "no longer exists");
}

TEST_F(Dialling, BadArgumentsSendNothing)
{
    Com::CPtr<IActiveCall> call;
    EXPECT_FAILS(callTest3->Dial(1, Text(L"123"), nullptr, nullptr, nullptr), 0x841C0101, "null pointer");
    EXPECT_FAILS(callTest3->Dial(1, nullptr, nullptr, nullptr, call.Put()), 0x841C0101, "empty");
    EXPECT_FAILS(callTest3->Dial(2, Text(L"123"), nullptr, nullptr, call.Put()), 0x841C0129, "163");
    EXPECT_FALSE(call);
    EXPECT_THAT(phone.GetRequests(), testing::IsEmpty());
}

TEST_F(Dialling, ARefusalHasTheCodeOfItsCauseAndBothMessages)
{
    struct CCase
    {
        const char* response;
        DWORD code;
        const char* text;
    };
    // The cause type is the low half of byte 15, which is the cause value itself.
    const CCase cases[] = {
        {"02 00 01 08 04 00 10", 0x841C0130, "cause 16"},
        {"02 00 01 08 04 00 1A", 0x841C0139, "cause 26"},
        {"02 00 01 08 04 03 19", 0x841C010B, "no code of its own"},
        {"02 00 01 08 04 00 23", 0x841C010B, "no code of its own"},
        {"02 00 01 08 04 00 13", 0x841C0157, "GSM cause 19"},
    };
    for (const CCase& each : cases) {
        SCOPED_TRACE(each.response);
        phone.Expect(kCallServer, "01 ??*18").Reply(each.response);
        Com::CPtr<IActiveCall> call;
        EXPECT_FAILS(callTest3->Dial(1, Text(L"123"), nullptr, nullptr, call.Put()), each.code, each.text);
        EXPECT_FALSE(call);
    }
    phone.Expect(kCallServer, "01 ??*18").Reply("02 00 01 08 04 00 05");
    Com::CPtr<IActiveCall> call;
    EXPECT_FAILS(
        callTest3->Dial(1, Text(L"123"), nullptr, nullptr, call.Put()), 0x841C0125,
        "The call server (Call server) refused the request with cause 5. Request: 00,00,10,01,00,16,00");
    // Each refusal so far, with both messages.
    EXPECT_EQ(host.log->Count("00,32,00,33 Response: 00,10,00,01,00,0a"), 6U);
    EXPECT_EQ(host.log->Count(",02,00,01,08,04,00,05"), 1U);
    EXPECT_EQ(host.log->Count("   call cause: 5"), 1U);

    phone.Expect(kVipServer, "07 ??*14").Reply("08 00 01 13 00 00 08 05 00 00 00");
    EXPECT_FAILS(callTest3->Dial(163, Text(L"123"), nullptr, nullptr, call.Put()), 0x841C01A5, "failure 5");
    phone.Expect(kVipServer, "07 ??*14").Reply("08 00 01 13 00 00 08 0F 00 00 00");
    EXPECT_FAILS(callTest3->Dial(163, Text(L"123"), nullptr, nullptr, call.Put()), 0x841C01AF,
                 "unknown failure");
}

/// Makes every call with the id byte 0x83, and counts the releases of call 3.
class CCallMakingPhone final : public Simulator::IPhone
{
public:
    explicit CCallMakingPhone(Simulator::IPc& pc) noexcept : m_pc(pc) {}

    void OnMessage(Simulator::Bytes message) override
    {
        if (message.at(Simulator::kResource) != kCallServer)
            return;
        if (message.at(Simulator::kMessageId) == 0x01) {
            m_pc.Send(Simulator::Response(message, FromHex("02 83 00")));
        } else if (message.at(Simulator::kMessageId) == 0x09 && message.at(Simulator::kMessageId + 1) == 3) {
            ++releases;
            m_pc.Send(Simulator::Response(message, FromHex("0A 03 01 08 04 00 03")));
        }
    }

    std::atomic<int> releases = 0;

private:
    Simulator::IPc& m_pc;
};

TEST_F(Dialling, ACallThatCannotBeHandedOutIsReleasedAgain)
{
    CCallMakingPhone callMaker(host);
    host.link->Connect(&callMaker);
    std::atomic<bool> counting = false;
    std::atomic<long> untilFailure = -1;
    std::atomic<long> allocations = 0;
    const auto patch = PATCH_IMPORT(dll.Get(), malloc, [&](std::size_t size) {
        if (counting && untilFailure-- == 0)
            return static_cast<void*>(nullptr);
        allocations += counting ? 1 : 0;
        return malloc(size);
    });
    const auto dial = [&](long failing) {
        untilFailure = failing;
        counting = true;
        Com::CPtr<IActiveCall> call;
        const HRESULT result = callTest3->Dial(1, Text(L"123"), nullptr, nullptr, call.Put());
        counting = false;
        EXPECT_EQ(SUCCEEDED(result), static_cast<bool>(call));
        return result;
    };
    EXPECT_OK(dial(-1));
    EXPECT_EQ(callMaker.releases, 0);

    // The latest allocation whose failure fails the Dial comes once the phone has made the call.
    long failing = allocations - 1;
    while (failing >= 0 && SUCCEEDED(dial(failing)))
        --failing;
    ASSERT_GE(failing, 0);
    EXPECT_EQ(callMaker.releases, 1);
    host.link->Connect(&phone);
}

TEST_F(Dialling, TheTimeOutIsHandedToEachCall)
{
    long timeout = 0;
    EXPECT_OK(callTest->get_Timeout(&timeout));
    EXPECT_EQ(timeout, 10000);
    EXPECT_FAILS(callTest->get_Timeout(nullptr), 0x841C0101);
    EXPECT_FAILS(callTest4->put_Timeout(-1), 0x841C0110, "negative");
    EXPECT_OK(callTest4->put_Timeout(0));
    EXPECT_OK(callTest4->get_Timeout(&timeout));
    EXPECT_EQ(timeout, 0);
    EXPECT_EQ(host.log->Count("New timeout value: 0"), 1U);

    // The call waits no longer than that for its answer.
    const auto call = DialedCall();
    EXPECT_FAILS(call->WaitForAnswer(), 0x841C010C, "time-out");
    EXPECT_EQ(Value(call, &IActiveCall::get_Cause), 2);
}

TEST_F(Dialling, GetCallStatusFindsTheCallInEitherLayout)
{
    long status = -5;
    EXPECT_FAILS(callTest->GetCallStatus(1, nullptr), 0x841C0101);

    // At 7.9, as the phone sends it: two calls.
    phone.Expect(kCallServer, "0D 02 00").Reply("0E 00 02 0B 08 01 00 01 08 01 00 | 0B 08 8A 00 01 05 01 00");
    EXPECT_OK(callTest->GetCallStatus(2, &status));
    EXPECT_EQ(status, 5);

    phone.Expect(kCallServer, "0D 03 00").Reply("0E 00 01 0B 08 01 00 01 08 01 00");
    EXPECT_OK(callTest->GetCallStatus(3, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(host.log->Count("Call status operation succeeded:"), 1U);

    // The cause type stands in byte 14.
    phone.Expect(kCallServer, "0D 01 00").Reply("0E 00 01 08 04 03 11");
    EXPECT_FAILS(callTest->GetCallStatus(1, &status), 0x841C0155, "GSM cause 17");

    UseHealthyPhone();
    EXPECT_OK(callTest->GetCallStatus(1, &status));
    EXPECT_EQ(status, 0);
    const auto call = Dial(1, L"123");
    EXPECT_OK(callTest->GetCallStatus(1, &status));
    EXPECT_EQ(status, 1);
}

} // namespace
