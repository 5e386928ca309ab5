#include "support/fixture.h"

#include "com/variant.h"

#include <array>
#include <thread>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Recorder = CEventRecorder<_ISmsEvents>;

/// Wine's channel brings no error object back from the apartment that a call went to; Windows' does.
const bool kCallsLoseTheirErrorObject =
    GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;

/// Dispatches the calling thread's messages, through which COM brings calls into a single-threaded
/// apartment, until `isDone`. False when patience runs out first.
template <class Condition>
bool PumpUntil(Condition isDone)
{
    for (const DWORD start = GetTickCount(); !isDone();) {
        const DWORD waited = GetTickCount() - start;
        if (waited >= kPatienceMs)
            return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, kPatienceMs - waited, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    return true;
}

class Apartments : public CDllTest
{
protected:
    // Made on the test's main thread, which is in the multithreaded apartment.
    Com::CPtr<ICallControl2> root = Create<ICallControl2>(CLSID_CallControl);
    Com::CPtr<ISms> sms = Get(root, &ICallControl2::get_Sms);
};

TEST_F(Apartments, ASingleThreadedClientGetsItsEventsOnItsOwnThreadThroughAProxy)
{
    Com::CPtr<IStream> marshalled;
    ASSERT_OK(CoMarshalInterThreadInterfaceInStream(IID_ISms, sms.Get(), marshalled.Put()));

    std::jthread([&] {
        const Com::CApartment apartment(COINIT_APARTMENTTHREADED);
        Com::CPtr<ISms> proxy;
        ASSERT_OK(CoGetInterfaceAndReleaseStream(marshalled.Detach(), IID_ISms, proxy.PutVoid()));
        ASSERT_NE(proxy.Get(), sms.Get());

        Recorder events(proxy);
        phone.Indicate(kSmsServer, "22 05 00 00 00 00 00");
        phone.Indicate(kSmsServer, "04 00 00 00 00 00 01 | 00 20 00 00 00 00*7 00 00 00 02 | "
                                   "82 08 00 04 03 91 21 F3 | 80 08 02 00 E8 34 00 00");
        phone.Indicate(kSmsMemoryServer, "0A");
        std::vector<CRecordedEvent> fired;
        EXPECT_TRUE(PumpUntil([&] {
            while (fired.size() < 3 && !events.IsEmpty())
                fired.push_back(events.NextEvent());
            return fired.size() == 3;
        }));
        std::vector<std::string> texts;
        for (const CRecordedEvent& event : fired) {
            texts.push_back(event.text);
            EXPECT_EQ(event.thread, GetCurrentThreadId()) << event.text;
        }
        EXPECT_THAT(texts, ElementsAre("3(5)", "2(\"hi\")", "1()"));

        // Calls go the other way through the same proxy.
        phone
            .Expect(kSmsServer, "02 00 00 00 00 00 01 01 | 13 00 00 28 01 00 00 00 00 00 00 03 | "
                                "82 08 01 04 03 91 21 F3 | 82 08 02 04 03 91 21 43 | "
                                "12 00 00 0C 00 02 00 02 E8 34 00 00")
            .Reply("03 00 00");
        EXPECT_OK(proxy->SendSmsMessage(Text(L"hi"), Text(L"+123"), Text(L"+1234"), 0));
        EXPECT_EQ(proxy.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_ISms), S_OK);
        const HRESULT refused = proxy->SendSmsMessage(Text(L"hi"), Text(L"+12#"), Text(L"+1234"), 0);
        if (kCallsLoseTheirErrorObject)
            EXPECT_FAILS_WITHOUT_TEXT(refused, 0x841C1001);
        else
            EXPECT_FAILS(refused, 0x841C1001, "only digits after");

        // A late-bound client has the text in the exception, which crosses as an argument.
        std::array arguments{Com::CVariant(0), Com::CVariant(L"+1234"), Com::CVariant(L"+12#"),
                             Com::CVariant(L"hi")};
        DISPPARAMS parameters{arguments.data(), nullptr, arguments.size(), 0};
        EXCEPINFO exception{};
        EXPECT_EQ(proxy->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr,
                                &exception, nullptr),
                  DISP_E_EXCEPTION);
        const auto own = [](BSTR text) {
            Com::CBstr owner;
            *owner.Put() = text;
            return owner;
        };
        const std::array owned{own(exception.bstrSource), own(exception.bstrDescription),
                               own(exception.bstrHelpFile)};
        EXPECT_EQ(static_cast<DWORD>(exception.scode), 0x841C1001);
        EXPECT_THAT(Com::ToAnsi(Com::View(owned[1].Get())), HasSubstr("only digits after"));

        events.Unadvise();
        proxy.Reset();
    }).join();

    // The object no longer calls the apartment that has gone, and still serves its own.
    Recorder events(sms);
    phone.Indicate(kSmsServer, "22 07 00 00 00 00 00");
    EXPECT_EQ(events.Next(), "3(7)");
}

} // namespace
