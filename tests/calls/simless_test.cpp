#include "calls/calltest.h"

namespace {

constexpr const char* kSwitch = "BE 25 00 02";
constexpr const char* kCreate = "01 ??*18";
constexpr DWORD kRegistrationWaitMs = 30000;

class Simless : public CCallTestBase
{
protected:
    Simless() { host.useSimlessCall = true; }

    HRESULT DialOnCallTest2()
    {
        Com::CPtr<IActiveCall> call;
        return callTest->Dial(1, Text(L"123"), nullptr, nullptr, call.Put());
    }

    /// The registration wait: `registration`, unless it is empty, is indicated once it has begun. The wait
    /// then ends at once, by the indication or by time.
    auto PatchRegistrationWait(std::string registration)
    {
        const auto hook = [this, registration](HANDLE handle, DWORD milliseconds) {
            if (milliseconds != kRegistrationWaitMs)
                return WaitForSingleObject(handle, milliseconds);
            if (!registration.empty())
                phone.Indicate(kNetworkServer, registration);
            return WaitForSingleObject(handle, 0);
        };
        return PATCH_IMPORT(dll.Get(), WaitForSingleObject, hook);
    }

    /// That the call test object listens to the call server again.
    void ExpectCallEvents()
    {
        phone.Indicate(kCallServer, "0F 01 02 0A 04 08 00 07 04 01 00 00");
        EXPECT_EQ(events.Next(), "2(1, 8, 0, 0, -1, -1)");
    }

    CEventRecorder<_ICallTest2Events> events{callTest};
};

TEST_F(Simless, Dial2SwitchesAndWaitsForRegistrationFirst)
{
    const auto patch = PatchRegistrationWait("02 00 02 | 05 04 09 00 | 00 04 03 00");
    phone.Expect(kSimlessServer, kSwitch).Reply("BF 25 3D").Indicate(kSimlessServer, "18 22");
    // Status 3 is not yet registered, so the wait falls through to asking.
    phone.Expect(kNetworkServer, "00").Reply("01 00 02 | 05 04 09 00 | 00 04 01 00");
    phone.Expect(kCallServer, kCreate).Reply("02 81 00");
    EXPECT_OK(DialOnCallTest2());
    EXPECT_THAT(TakeTimeOuts(), testing::ElementsAre(5000, 5000, 5000));
    ExpectCallEvents();

    // A registration that comes is enough.
    phone.Expect(kSimlessServer, kSwitch).Reply("BF 25 3D").Indicate(kSimlessServer, "18 22");
    phone.Expect(kCallServer, kCreate).Reply("02 81 00");
    {
        const auto registered = PatchRegistrationWait("02 00 01 00 04 02 00");
        EXPECT_OK(DialOnCallTest2());
    }

    // ICallTest3 never asks.
    phone.Expect(kCallServer, kCreate).Reply("02 81 00");
    Dial(1, L"123");
    host.useSimlessCall = false;
    phone.Expect(kCallServer, kCreate).Reply("02 81 00");
    EXPECT_OK(DialOnCallTest2());
}

TEST_F(Simless, AConfigurationThatCannotBeReadMeansNone)
{
    for (const char* failing : {"GetStore", "GetActiveProfile", "GetSettings", "GetBoolean"}) {
        SCOPED_TRACE(failing);
        host.hook.Set([&](std::string_view call, auto) { return call == failing ? E_ACCESSDENIED : S_OK; });
        phone.Expect(kCallServer, kCreate).Reply("02 81 00");
        EXPECT_OK(DialOnCallTest2());
    }
    host.hook.Set(nullptr);
}

TEST_F(Simless, AFailedStepListensToTheCallServerAgain)
{
    struct CCase
    {
        const char* switchResponse;
        const char* registration; ///< The response, when asked.
        DWORD code;
    };
    const CCase cases[] = {
        {"BF 25 00", nullptr, 0x841C0191},
        {"BF 26 3D", nullptr, 0x841C0190},
        {"F0 14 BE 00", nullptr, 0x841C0192},
        {"BF 25 3D", "01 00 01 00 04 04 00", 0x841C01B4},
        // A status sub-block that ends before its status leaves the status unknown, which is not registered.
        {"BF 25 3D", "01 00 01 00 04", 0x841C01B4},
        {"BF 25 3D", "01 01 00", 0x841C01B1},
        {"BF 25 3D", "01 05 00", 0x841C01B2},
        {"BF 25 3D", "01 11 00", 0x841C01B3},
        {"BF 25 3D", "01", 0x841C01B0},
        {"BF 25 3D", "01 00 01 05 04 01 00", 0x841C01B0},
    };
    const auto patch = PatchRegistrationWait("");
    for (const CCase& each : cases) {
        SCOPED_TRACE(each.switchResponse);
        auto& step = phone.Expect(kSimlessServer, kSwitch).Reply(each.switchResponse);
        if (each.registration) {
            step.Indicate(kSimlessServer, "18 22");
            phone.Expect(kNetworkServer, "00").Reply(each.registration);
        }
        EXPECT_FAILS(DialOnCallTest2(), each.code);
        ExpectCallEvents();
    }

    // A phone without the switch is told to the caller alone, with the request; the log has no line of it.
    phone.Expect(kSimlessServer, kSwitch).Reply("F0 01 BE 00");
    EXPECT_FAILS(callTest3->SetSimlessMode(0), 0x841C0192,
                 "has no SIM-less switch, or cannot reach it (SIM-less mode server). Request: ");
    EXPECT_EQ(host.log->Count("has no SIM-less switch"), 0U);
    ExpectCallEvents();

    // An answer without its echo reads it as zero, and the refusal shows that zero after the answer's bytes.
    phone.Expect(kSimlessServer, kSwitch).Reply("BF");
    EXPECT_FAILS(callTest3->SetSimlessMode(0), 0x841C0190, ",bf,00");
    ExpectCallEvents();
}

TEST_F(Simless, SetSimlessModeWaitsForTheConfirmation)
{
    phone.Expect(kSimlessServer, kSwitch).Reply("BF 25 3D");
    EXPECT_FAILS(callTest3->SetSimlessMode(0), 0x841C0193, "in time");
    ExpectCallEvents();

    // The confirmation comes while the request is under way.
    phone.Expect(kSimlessServer, kSwitch)
        .Then([&](const auto&) { phone.Indicate(kSimlessServer, "18 22"); })
        .Reply("BF 25 3D");
    EXPECT_OK(callTest4->SetSimlessMode(0));
    ExpectCallEvents();

    UseHealthyPhone();
    EXPECT_OK(callTest4->SetSimlessMode(5000));
    EXPECT_OK(DialOnCallTest2());
}

} // namespace
