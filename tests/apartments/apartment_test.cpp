#include "support/apartment.h"
#include "support/fixture.h"

#include "com/variant.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Recorder = CEventRecorder<_ISmsEvents>;

/// Wine's channel brings no error object back from the apartment that a call went to; Windows' does.
const bool kCallsLoseTheirErrorObject =
    GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;

class Apartments : public CDllTest
{
protected:
    // Made on the test's main thread, which is in the multithreaded apartment.
    Com::CPtr<ICallControl2> root = Create<ICallControl2>(CLSID_CallControl);
    Com::CPtr<ISms> sms = Get(root, &ICallControl2::get_Sms);

    /// A GPRS link of the calling thread's own, with a socket connected to the healthy phone's echo; null
    /// when a step fails, which the test is then told of.
    struct CLink
    {
        Com::CPtr<IGprsData> gprs;
        Com::CPtr<IPhoneSocket> socket;
    };
    CLink OpenLink()
    {
        const auto succeeds = [](HRESULT result) {
            const testing::AssertionResult ok = IsOk(result);
            EXPECT_TRUE(ok);
            return static_cast<bool>(ok);
        };
        CLink link;
        const auto dataTest = Get(Create<ICallControl>(CLSID_CallControl), &ICallControl::get_DataTest);
        link.gprs = Get(dataTest, &IDataTest::CreateNewGprsDataTest);
        Com::CPtr<IPhoneSocket> socket;
        if (succeeds(link.gprs->OpenConnection(Text(L"internet"), nullptr, nullptr, 0,
                                               Get(link.gprs, &IGprsData::CreateNewQos99ReqInfo).Get())) &&
            succeeds(link.gprs->ReserveNewPhoneSocket(17, 4, socket.Put())) &&
            succeeds(socket->Connect(Text(L"10.0.0.1"), 7)))
            link.socket = socket;
        return link;
    }
};

TEST_F(Apartments, ASingleThreadedClientGetsItsEventsOnItsOwnThreadThroughAProxy)
{
    Com::CPtr<IStream> marshalled;
    ASSERT_OK(CoMarshalInterThreadInterfaceInStream(IID_ISms, sms.Get(), marshalled.Put()));

    std::thread client([&] {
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
    });
    JoinWithin(client, kClientMs, "the client in another apartment");

    // The object no longer calls the apartment that has gone, and still serves its own.
    Recorder events(sms);
    phone.Indicate(kSmsServer, "22 07 00 00 00 00 00");
    EXPECT_EQ(events.Next(), "3(7)");
}

} // namespace

// Clients whose own threads join a single-threaded apartment and make their objects there, as a script
// engine or a form does. Each test makes one such apartment: Wine serves a process's first sixty or so only.

/// A file of `size` bytes in the temporary folder, to send.
std::wstring TempFile(const wchar_t* name, std::size_t size)
{
    std::wstring file(MAX_PATH, L'\0');
    file.resize(GetTempPathW(MAX_PATH, file.data()));
    // Of this process, as copies of the program in one prefix share its temporary folder.
    file += std::to_wstring(GetCurrentProcessId()) + L"_" + name;
    std::ofstream(std::filesystem::path(file), std::ios::binary) << std::string(size, 'z');
    return file;
}

using CallRecorder = CEventRecorder<_ICallTest2Events>;
using SocketRecorder = CEventRecorder<_IPhoneSocketEvents>;
using GprsRecorder = CEventRecorder<_IGprsDataEvents>;

constexpr long kWaitMs = 5000;

/// Whether the calling thread is inside a method of the product's while an event reaches it.
std::atomic<bool> g_inside = false;

long Id(const Com::CPtr<IActiveCall>& call)
{
    long id = -1;
    EXPECT_OK(call->get_Id(&id));
    return id;
}

template <class Method>
HRESULT Inside(Method method)
{
    g_inside = true;
    const HRESULT result = method();
    g_inside = false;
    return result;
}

TEST_F(Apartments, AClientsOwnObjectFiresOnItsThreadInOrderWhileItPumps)
{
    RunInSingleThreadedApartment([&] {
        const auto own = Get(Create<ICallControl2>(CLSID_CallControl), &ICallControl2::get_Sms);
        Recorder events(own);
        phone.Indicate(kSmsServer, "22 05 00 00 00 00 00");
        phone.Indicate(kSmsServer, "22 06 00 00 00 00 00");
        phone.Indicate(kSmsMemoryServer, "0A");
        for (const char* expected : {"3(5)", "3(6)", "1()"}) {
            const CRecordedEvent event = events.NextEvent();
            EXPECT_EQ(event.text, expected);
            EXPECT_EQ(event.thread, GetCurrentThreadId()) << expected;
        }
    });
}

TEST_F(Apartments, AWaitForAnIncomingCallLetsInTheEventsBeforeIt)
{
    RunInSingleThreadedApartment([&] {
        const auto callTest = Get(Create<ICallControl2>(CLSID_CallControl), &ICallControl2::get_CallTest);
        EXPECT_OK(callTest->put_Timeout(kWaitMs));
        std::vector<bool> insideTheWait;
        CallRecorder events(callTest, [&](const CRecordedEvent&) { insideTheWait.push_back(g_inside); });
        // The worker reaches the call only once the first event has been delivered, and the client does not
        // dispatch before it waits.
        phone.Indicate(kCallServer, "1B 02 01 11 04 01 00");
        phone.Indicate(kCallServer, "03 02 01 07 04 01 00");
        Com::CPtr<IActiveCall> call;
        EXPECT_OK(Inside([&] { return callTest->WaitForIncomingCall(call.Put()); }));
        ASSERT_TRUE(call);
        EXPECT_EQ(Id(call), 2);

        EXPECT_EQ(events.Next(), "3(2, 1)");
        const CRecordedEvent offered = events.NextEvent();
        ASSERT_EQ(offered.text, "1(object)");
        EXPECT_EQ(offered.thread, GetCurrentThreadId());
        EXPECT_TRUE(insideTheWait.at(0));

        // The call that the event carries is a proxy that works from here.
        const auto carried = offered.objects.front().As<IActiveCall>();
        ASSERT_TRUE(carried);
        EXPECT_NE(carried.Get(), call.Get());
        EXPECT_EQ(Id(carried), 2);
    });
}

TEST_F(Apartments, AWaitForAnAnswerLetsInTheStatusOfTheCall)
{
    RunInSingleThreadedApartment([&] {
        const auto callTest = Get(Create<ICallControl2>(CLSID_CallControl), &ICallControl2::get_CallTest);
        EXPECT_OK(callTest->put_Timeout(kWaitMs));
        phone.Expect(kCallServer, "01 00 02 07 04 01 00 03 ?? 00 00 00 03 ?? ?? ?? ?? ?? ??")
            .Reply("02 81 00");
        Com::CPtr<IActiveCall> call;
        ASSERT_OK(
            CLoadedDll::Query<ICallTest3>(callTest)->Dial(1, Text(L"123"), Text(L""), Text(L""), call.Put()));
        // The answer comes only once the client has seen the call alerting: inside the wait, or never.
        std::vector<bool> insideTheWait;
        CallRecorder events(callTest, [&](const CRecordedEvent& event) {
            insideTheWait.push_back(g_inside);
            if (event.text == "2(1, 2, 0, 0, -1, -1)")
                phone.Indicate(kCallServer, "0F 81 02 0A 04 08 00 07 04 01 00 00");
        });
        const auto patch =
            PATCH_IMPORT(dll.Get(), CoWaitForMultipleHandles,
                         [&](DWORD flags, DWORD milliseconds, ULONG count, HANDLE* handles, DWORD* index) {
                             if (milliseconds == kWaitMs)
                                 phone.Indicate(kCallServer, "0F 81 02 0A 04 02 00 07 04 01 00 00");
                             return CoWaitForMultipleHandles(flags, milliseconds, count, handles, index);
                         });
        EXPECT_OK(Inside([&] { return call->WaitForAnswer(); }));
        EXPECT_EQ(events.Next(), "2(1, 2, 0, 0, -1, -1)");
        EXPECT_TRUE(insideTheWait.at(0));
    });
}

TEST_F(Apartments, AClosedSocketsTransferIsLetInToTellItsEventsAndEndsInsideTheClose)
{
    UseHealthyPhone();
    const std::wstring file = TempFile(L"zv_apartment_sent.bin", 200000);

    RunInSingleThreadedApartment([&] {
        const CLink link = OpenLink();
        const Com::CPtr<IPhoneSocket>& socket = link.socket;
        ASSERT_TRUE(socket);

        std::vector<bool> insideTheClose;
        SocketRecorder events(socket, [&](const CRecordedEvent&) { insideTheClose.push_back(g_inside); });
        // The transfer's first event waits for this thread, which dispatches first inside the Close.
        ASSERT_OK(CLoadedDll::Query<IPhoneSocket2>(socket)->SendFile(Text(file)));
        const DWORD start = GetTickCount();
        EXPECT_OK(Inside([&] { return socket->Close(0); }));
        EXPECT_LT(GetTickCount() - start, 10000U);
        EXPECT_EQ(host.log->Count("Data transfer stopped."), 1U);

        std::vector<CRecordedEvent> fired;
        do
            fired.push_back(events.NextEvent());
        while (fired.back().thread != 0 && fired.back().id != 5);
        ASSERT_EQ(fired.back().id, 5) << "No completion";
        EXPECT_EQ(fired.front().id, 2);
        EXPECT_TRUE(insideTheClose.at(0));
        for (const CRecordedEvent& event : fired)
            EXPECT_EQ(event.thread, GetCurrentThreadId()) << event.text;
    });
    DeleteFileW(file.c_str());
}

TEST_F(Apartments, AClientInsideItsTransfersEventsStartsTheNextAndClosesWithoutWaitingForItself)
{
    UseHealthyPhone();
    const std::wstring file = TempFile(L"zv_apartment_again.bin", 5000);

    RunInSingleThreadedApartment([&] {
        const CLink link = OpenLink();
        const Com::CPtr<IPhoneSocket>& socket = link.socket;
        ASSERT_TRUE(socket);
        const auto sender = CLoadedDll::Query<IPhoneSocket2>(socket);

        // The transfer's thread waits for this one while it runs an event, as it would for a sink of its own
        // apartment: the first run's end starts the next, whose start closes the socket.
        HRESULT next = E_FAIL;
        HRESULT closed = E_FAIL;
        DWORD closing = 0;
        int starts = 0;
        int ends = 0;
        SocketRecorder events(socket, [&](const CRecordedEvent& event) {
            EXPECT_EQ(event.thread, GetCurrentThreadId());
            if (event.id == 5 && ++ends == 1)
                next = sender->SendFile(Text(file));
            if (event.id == 2 && ++starts == 2) {
                const DWORD start = GetTickCount();
                closed = socket->Close(0);
                closing = GetTickCount() - start;
            }
        });
        ASSERT_OK(sender->SendFile(Text(file)));
        ASSERT_TRUE(PumpUntil([&] { return ends == 2; }));
        EXPECT_OK(next);
        EXPECT_OK(closed);
        // Far less than the two minutes that a stop may wait for a transfer's thread.
        EXPECT_LT(closing, 10000U);
    });
    DeleteFileW(file.c_str());
}

TEST_F(Apartments, AWaitForTheNetworkToComeBackLetsInTheLinksEvents)
{
    UseHealthyPhone();
    RunInSingleThreadedApartment([&] {
        const CLink link = OpenLink();
        ASSERT_TRUE(link.socket);
        // The network comes back only once the client has heard that it was suspended: inside the wait, or
        // never.
        std::vector<bool> insideTheWait;
        GprsRecorder events(link.gprs, [&](const CRecordedEvent&) {
            insideTheWait.push_back(g_inside);
            phone.Indicate(kSocketServer, "2A 02 9D 00 00 00 00 01 00 04 00");
        });
        // The link and the socket each end their part with this line; the socket writes it only once it has
        // taken the suspension in, which the link's own "Network suspended" line does not show.
        const char* const detected = "Success. Network indication detected.";
        const std::size_t before = host.log->Count(detected);
        phone.Indicate(kSocketServer, "2A 02 99 00 00 00 00 01 00 04 00");
        ASSERT_TRUE(host.log->WaitFor(detected, before + 2));
        EXPECT_OK(Inside([&] { return link.socket->SendString(Text(L"back")); }));
        ASSERT_FALSE(insideTheWait.empty());
        EXPECT_TRUE(insideTheWait.front());
    });
}
