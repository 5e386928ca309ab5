#include "support/apartment.h"
#include "support/fixture.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace {

using Simulator::CHost;

constexpr int kIndications = 20;
/// The time-out of a wait that an event inside it ends long before.
constexpr long kWaitMs = 5000;
/// Of one that only its time-out ends.
constexpr long kShortWaitMs = 1000;

/// Counts the workers that did not end in time and had to be terminated, in every DLL patched.
std::atomic<int> g_terminations = 0;

BOOL WINAPI CountedTerminateThread(HANDLE thread, DWORD code)
{
    ++g_terminations;
    return TerminateThread(thread, code);
}

/// Listens to an object's events as a script's host does: its handler may be running on the object's
/// worker when it stops listening, and nothing waits for the handler to return.
class IListener
{
public:
    using Handler = std::function<void()>;

    virtual ~IListener() = default;
    virtual void Unadvise() noexcept = 0;
};

template <class Events>
class CListener final : public IListener
{
public:
    CListener(const Com::CPtr<IUnknown>& source, Handler handler)
    {
        const auto container = source.As<IConnectionPointContainer>();
        if (!container || FAILED(container->FindConnectionPoint(__uuidof(Events), m_point.Put())) ||
            FAILED(m_point->Advise(Com::Make<CSink>(std::move(handler))->GetUnknown(), &m_cookie)))
            throw std::runtime_error("The object does not have these events");
    }
    CListener(const CListener&) = delete;
    CListener& operator=(const CListener&) = delete;
    ~CListener() override { Unadvise(); }

    void Unadvise() noexcept override
    {
        if (const Com::CPtr<IConnectionPoint> point = std::move(m_point)) {
            EXPECT_OK(point->Unadvise(m_cookie));
        }
    }

private:
    class CSink final : public Com::CObject<Com::CUntyped<Events>>
    {
    public:
        explicit CSink(Handler handler) noexcept : m_handler(std::move(handler)) {}

        STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                            UINT*) noexcept override
        {
            m_handler();
            return S_OK;
        }

    private:
        const Handler m_handler;
    };

    Com::CPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
};

template <class Events>
std::unique_ptr<IListener> Listen(const Com::CPtr<IUnknown>& source, IListener::Handler handler)
{
    return std::make_unique<CListener<Events>>(source, std::move(handler));
}

/// What the objects are made in.
struct CWorld
{
    const CLoadedDll& dll;
    ISubsystemAccess* access;
    Simulator::CHealthyPhone& phone;
    const std::wstring& file; ///< To be sent.
    /// Objects that an object was made through and that the test lets go after it.
    std::vector<Com::CPtr<IUnknown>> parents;

    Com::CPtr<ICallControl2> Root() const { return dll.Create<ICallControl2>(CLSID_CallControl, access); }

    void Indicate(Simulator::Byte server, const std::string& body, int times = kIndications) const
    {
        for (int i = 0; i < times; ++i)
            phone.Indicate(server, FromHex(body));
    }
};

/// One of the main objects, and what makes it work.
struct CSubject
{
    const char* name;
    std::function<Com::CPtr<IUnknown>(CWorld&)> make;
    /// Null for an object that fires no events.
    std::function<std::unique_ptr<IListener>(const Com::CPtr<IUnknown>&, IListener::Handler)> listen;
    /// Makes it fire events, some of which may still be coming when it returns.
    std::function<void(CWorld&, Com::CPtr<IUnknown>)> provoke;
    /// A request that goes to the phone.
    std::function<HRESULT(CWorld&, Com::CPtr<IUnknown>)> request;
};

class Lifetime : public CDllTest
{
protected:
    Lifetime()
    {
        UseHealthyPhone();
        std::wstring folder(MAX_PATH, L'\0');
        folder.resize(GetTempPathW(MAX_PATH, folder.data()));
        // Of this process, as copies of the program in one prefix share its temporary folder.
        m_file = folder + L"zv_lifetime_" + std::to_wstring(GetCurrentProcessId()) + L"_sent.bin";
        std::ofstream(std::filesystem::path(m_file), std::ios::binary) << std::string(200000, 'z');
        WatchTerminations();
    }
    ~Lifetime() override
    {
        m_watch.reset();
        DeleteFileW(m_file.c_str());
    }

    CWorld World() { return {dll, host.GetAccess(), UseHealthyPhone(), m_file, {}}; }

    void WatchTerminations()
    {
        m_watch.reset();
        m_watch.emplace(dll.Get(), "TerminateThread", reinterpret_cast<void*>(&CountedTerminateThread));
        g_terminations = 0;
    }

    /// The DLL ends every object and worker by itself, and leaves nothing behind in the host.
    void ExpectAllEnded(const char* name)
    {
        EXPECT_TRUE(dll.WaitUntilUnused(kPatienceMs)) << name;
        EXPECT_EQ(g_terminations.exchange(0), 0) << name << ": a worker had to be terminated";
        EXPECT_THAT(host.link->GetStreamNames(), testing::IsEmpty()) << name;
        EXPECT_THAT(host.indications.GetSubscriptions(), testing::IsEmpty()) << name;
    }

    static std::vector<CSubject> Subjects();

    struct CWaiter;
    std::vector<CWaiter> Waiters();

    std::optional<CImportPatch> m_watch;

private:
    std::wstring m_file;
};

template <class I>
Com::CPtr<I> As(const Com::CPtr<IUnknown>& object)
{
    return CLoadedDll::Query<I>(object);
}

/// The object as a script calls it, whose call holds no reference of its own: a handler that lets go of the
/// object inside an event of the call lets go of the last one.
template <class I>
I* Unheld(Com::CPtr<IUnknown>& object)
{
    I* const unheld = As<I>(object).Get();
    object.Reset();
    return unheld;
}

std::vector<CSubject> Lifetime::Subjects()
{
    const auto dataTest = [](CWorld& world) {
        return Get(CLoadedDll::Query<ICallControl>(world.Root()), &ICallControl::get_DataTest);
    };
    const auto callTest = [](CWorld& world) { return Get(world.Root(), &ICallControl2::get_CallTest); };
    const auto dial = [](const Com::CPtr<ICallTest2>& calls) {
        Com::CPtr<IActiveCall> call;
        const HRESULT result =
            CLoadedDll::Query<ICallTest3>(calls)->Dial(1, Text(L"123"), Text(L""), Text(L""), call.Put());
        return std::pair(result, call);
    };
    const auto openGprs = [](const Com::CPtr<IGprsData>& gprs) {
        return gprs->OpenConnection(Text(L"internet"), nullptr, nullptr, 0,
                                    Get(gprs, &IGprsData::CreateNewQos99ReqInfo).Get());
    };
    const auto openCircuit = [](const Com::CPtr<ICircuitSwitchedData>& circuit) {
        return circuit->OpenConnection(Text(L"+3581234"), Text(L""), Text(L""), 0, Text(L"ATZ"));
    };
    const auto connectedSocket = [=](CWorld& world) {
        const auto gprs = Get(dataTest(world), &IDataTest::CreateNewGprsDataTest);
        world.parents.push_back(gprs.As<IUnknown>());
        EXPECT_OK(openGprs(gprs));
        Com::CPtr<IPhoneSocket> socket;
        EXPECT_OK(gprs->ReserveNewPhoneSocket(17, 4, socket.Put()));
        EXPECT_OK(socket->Connect(Text(L"10.0.0.1"), 7));
        return socket;
    };
    const auto sendString = [](CWorld&, Com::CPtr<IUnknown> socket) {
        return As<IPhoneSocket>(socket)->SendString(Text(L"ping"));
    };

    return {
        {"Sim",
         [](CWorld& world) { return Get(world.Root(), &ICallControl2::get_Sim).As<IUnknown>(); },
         {},
         {},
         [](CWorld&, Com::CPtr<IUnknown> sim) {
             Com::CBstr imsi;
             return As<ISim>(sim)->ReadImsi(imsi.Put());
         }},
        {"CallTest2", [=](CWorld& world) { return callTest(world).As<IUnknown>(); },
         Listen<_ICallTest2Events>,
         [](CWorld& world, Com::CPtr<IUnknown>) { world.Indicate(kCallServer, "1B 02 01 11 04 01 00"); },
         [=](CWorld&, Com::CPtr<IUnknown> calls) {
             // The phone has few call ids.
             const auto [result, call] = dial(As<ICallTest2>(calls));
             return FAILED(result) ? result : call->ReleaseCall();
         }},
        {"ActiveCall",
         [=](CWorld& world) {
             const auto calls = callTest(world);
             world.parents.push_back(calls.As<IUnknown>());
             const auto [result, call] = dial(calls);
             if (FAILED(result) || !call)
                 throw std::runtime_error(std::string("No call: ") + IsOk(result).message());
             return call.As<IUnknown>();
         },
         {},
         {},
         [](CWorld&, Com::CPtr<IUnknown> call) { return As<IActiveCall>(call)->SendDtmf(1, Text(L"1")); }},
        {"Sms", [](CWorld& world) { return Get(world.Root(), &ICallControl2::get_Sms).As<IUnknown>(); },
         Listen<_ISmsEvents>,
         [](CWorld& world, Com::CPtr<IUnknown>) { world.Indicate(kSmsServer, "22 00 00 00 00 00 00"); },
         [](CWorld&, Com::CPtr<IUnknown> sms) {
             return As<ISms>(sms)->SendSmsMessage(Text(L"hi"), Text(L"+123"), Text(L"+1234"), 0);
         }},
        {"DataTest",
         [=](CWorld& world) { return dataTest(world).As<IUnknown>(); },
         {},
         {},
         [](CWorld&, Com::CPtr<IUnknown> data) {
             // The first asks the socket server for its version.
             Com::CPtr<ICircuitSwitchedData> circuit;
             return As<IDataTest>(data)->GetCircuitSwitchedData(circuit.Put());
         }},
        {"GprsData",
         [=](CWorld& world) {
             return Get(dataTest(world), &IDataTest::CreateNewGprsDataTest).As<IUnknown>();
         },
         Listen<_IGprsDataEvents>,
         [=](CWorld&, Com::CPtr<IUnknown> link) {
             const auto gprs = As<IGprsData>(link);
             EXPECT_OK(openGprs(gprs));
             EXPECT_OK(gprs->Ping(kIndications, 32, 1000, Text(L"10.0.0.1")));
         },
         [=](CWorld&, Com::CPtr<IUnknown> link) {
             const auto gprs = As<IGprsData>(link);
             const HRESULT result = openGprs(gprs);
             return FAILED(result) ? result : gprs->CloseConnection(0);
         }},
        {"CircuitSwitchedData",
         [=](CWorld& world) {
             return Get(dataTest(world), &IDataTest::GetCircuitSwitchedData).As<IUnknown>();
         },
         Listen<_ICircuitSwitchedDataEvents>,
         [=](CWorld&, Com::CPtr<IUnknown> link) {
             const auto circuit = As<ICircuitSwitchedData>(link);
             for (int i = 0; i < kIndications / 2; ++i) {
                 EXPECT_OK(openCircuit(circuit));
                 EXPECT_OK(circuit->CloseConnection(0));
             }
         },
         [=](CWorld&, Com::CPtr<IUnknown> link) {
             const auto circuit = As<ICircuitSwitchedData>(link);
             const HRESULT result = openCircuit(circuit);
             return FAILED(result) ? result : circuit->CloseConnection(0);
         }},
        {"PhoneSocket", [=](CWorld& world) { return connectedSocket(world).As<IUnknown>(); },
         Listen<_IPhoneSocketEvents>,
         [](CWorld& world, Com::CPtr<IUnknown> socket) {
             EXPECT_OK(As<IPhoneSocket2>(socket)->SendFile(Text(world.file)));
         },
         sendString},
        // The methods below fire their events on their caller's thread.
        {"PhoneSocket SendString", [=](CWorld& world) { return connectedSocket(world).As<IUnknown>(); },
         Listen<_IPhoneSocketEvents>,
         [](CWorld&, Com::CPtr<IUnknown> socket) {
             EXPECT_OK(Unheld<IPhoneSocket>(socket)->SendString(Text(L"ping")));
         },
         sendString},
        {"PhoneSocket ReceiveString",
         [=](CWorld& world) {
             const auto socket = connectedSocket(world);
             // The phone sends it back.
             EXPECT_OK(socket->SendString(Text(L"ping")));
             return socket.As<IUnknown>();
         },
         Listen<_IPhoneSocketEvents>,
         [](CWorld&, Com::CPtr<IUnknown> socket) {
             Com::CBstr text;
             EXPECT_OK(Unheld<IPhoneSocket>(socket)->ReceiveString(5, text.Put()));
         },
         sendString},
        {"GprsData Ping",
         // Without a link, nothing but the ping fires.
         [=](CWorld& world) {
             return Get(dataTest(world), &IDataTest::CreateNewGprsDataTest).As<IUnknown>();
         },
         Listen<_IGprsDataEvents>,
         [](CWorld&, Com::CPtr<IUnknown> link) {
             EXPECT_OK(Unheld<IGprsData>(link)->Ping(kIndications, 32, 1000, Text(L"10.0.0.1")));
         },
         [](CWorld&, Com::CPtr<IUnknown> link) {
             return As<IGprsData>(link)->Ping(1, 32, 1000, Text(L"10.0.0.1"));
         }},
        {"GpdsData",
         [=](CWorld& world) { return Get(dataTest(world), &IDataTest::GetGpdsData).As<IUnknown>(); },
         Listen<_IGpdsDataEvents>,
         [](CWorld& world, Com::CPtr<IUnknown>) { world.Indicate(kGpdsServer, "04 03"); },
         [](CWorld&, Com::CPtr<IUnknown> gpds) {
             long status = -1;
             return As<IGpdsData>(gpds)->AttachStatus(&status);
         }},
    };
}

/// A method that waits dispatching, on an object of a single-threaded client, and an event that comes in
/// while it waits.
struct Lifetime::CWaiter
{
    const char* name;
    /// In the client's apartment. What it was made through goes into the world's parents.
    std::function<Com::CPtr<IUnknown>(CWorld&)> make;
    /// To the events of the object, or of what it was made through.
    std::function<std::unique_ptr<IListener>(CWorld&, const Com::CPtr<IUnknown>&, IListener::Handler)> listen;
    /// Brings an event about before the call, which the client's thread lets in only once it waits.
    std::function<void(CWorld&)> provoke;
    /// Called on a pointer that holds no reference of its own.
    std::function<HRESULT(Com::CPtr<IUnknown>)> wait;
    /// Run by the handler once it has let go: what ends the wait, which only an object that lives on hears.
    /// Null when the event itself, or the time-out, ends it.
    std::function<void(CWorld&)> end;
    HRESULT result = S_OK;
};

std::vector<Lifetime::CWaiter> Lifetime::Waiters()
{
    const auto scripted = [this] { host.link->Connect(&phone); };
    const auto callTest = [](CWorld& world) {
        const auto calls = Get(world.Root(), &ICallControl2::get_CallTest);
        EXPECT_OK(calls->put_Timeout(kWaitMs));
        return calls;
    };
    const auto ownEvents = [](CWorld&, const Com::CPtr<IUnknown>& object, IListener::Handler handler) {
        return Listen<_ICallTest2Events>(object, std::move(handler));
    };
    // A DTMF status, which the call test object tells its client of.
    const auto dtmf = [this](CWorld&) { phone.Indicate(kCallServer, "1B 02 01 11 04 01 00"); };
    const auto parentsEvents = [](CWorld& world, const Com::CPtr<IUnknown>&, IListener::Handler handler) {
        return Listen<_ICallTest2Events>(world.parents.back(), std::move(handler));
    };
    const auto linksEvents = [](CWorld& world, const Com::CPtr<IUnknown>&, IListener::Handler handler) {
        return Listen<_IGprsDataEvents>(world.parents.back(), std::move(handler));
    };
    const auto socket = [](CWorld& world, bool connected) {
        const auto dataTest = Get(CLoadedDll::Query<ICallControl>(world.Root()), &ICallControl::get_DataTest);
        const auto gprs = Get(dataTest, &IDataTest::CreateNewGprsDataTest);
        world.parents.push_back(gprs.As<IUnknown>());
        EXPECT_OK(gprs->OpenConnection(Text(L"internet"), nullptr, nullptr, 0,
                                       Get(gprs, &IGprsData::CreateNewQos99ReqInfo).Get()));
        Com::CPtr<IPhoneSocket> reserved;
        EXPECT_OK(gprs->ReserveNewPhoneSocket(17, 4, reserved.Put()));
        if (connected) {
            EXPECT_OK(reserved->Connect(Text(L"10.0.0.1"), 7));
        }
        return reserved.As<IUnknown>();
    };
    // Of the link that the socket was reserved on.
    const auto indicateNetwork = [this](CWorld& world, const char* status) {
        long link = 0;
        EXPECT_OK(As<IGprsData>(world.parents.back())->get_LinkIdentifier(&link));
        phone.Indicate(kSocketServer, std::string("2A 02 ") + status + " 00 00 00 00 " +
                                          ToHex(std::vector{static_cast<std::uint8_t>(link)}) + " 00 04 00");
    };
    // The link and the socket each write this line once; the socket only once it has taken the suspension in.
    const auto suspend = [=, this](CWorld& world) {
        const char* const suspended = "Network suspended";
        const std::size_t before = host.log->Count(suspended);
        indicateNetwork(world, "99");
        EXPECT_TRUE(host.log->WaitFor(suspended, before + 2));
    };
    const auto clear = [=](CWorld& world) { indicateNetwork(world, "9D"); };
    const auto socketsEvents = [](CWorld&, const Com::CPtr<IUnknown>& object, IListener::Handler handler) {
        return Listen<_IPhoneSocketEvents>(object, std::move(handler));
    };
    // Its first event waits for the client's thread, which lets it in only inside the method that stops it.
    const auto sendFile = [=](CWorld& world) {
        const auto sending = socket(world, true);
        EXPECT_OK(As<IPhoneSocket2>(sending)->SendFile(Text(world.file)));
        return sending;
    };

    return {
        // No call comes: the time-out is told, and a placeholder call made, by the object.
        {"CallTest2 WaitForIncomingCall",
         [=](CWorld& world) {
             const auto calls = callTest(world);
             EXPECT_OK(calls->put_Timeout(kShortWaitMs));
             return calls.As<IUnknown>();
         },
         ownEvents,
         dtmf,
         [](Com::CPtr<IUnknown> calls) {
             Com::CPtr<IActiveCall> call;
             const HRESULT result = Unheld<ICallTest2>(calls)->WaitForIncomingCall(call.Put());
             EXPECT_TRUE(call);
             return result;
         },
         {},
         static_cast<HRESULT>(0x841C010C)},
        {"CallTest2 SetSimlessMode",
         [=, this](CWorld& world) {
             scripted();
             phone.Expect(kSimlessServer, "BE 25 00 02").Reply("BF 25 3D");
             return callTest(world).As<IUnknown>();
         },
         ownEvents, dtmf,
         [](Com::CPtr<IUnknown> calls) { return Unheld<ICallTest3>(calls)->SetSimlessMode(kWaitMs); },
         [this](CWorld&) { phone.Indicate(kSimlessServer, "18 22"); }},
        // The healthy phone switches, registers and answers by itself.
        {"CallTest2 Dial with the SIM-less preparation",
         [=, this](CWorld& world) {
             host.useSimlessCall = true;
             return callTest(world).As<IUnknown>();
         },
         ownEvents,
         dtmf,
         [this](Com::CPtr<IUnknown> calls) {
             Com::CPtr<IActiveCall> call;
             const HRESULT result =
                 Unheld<ICallTest2>(calls)->Dial(1, Text(L"123"), nullptr, nullptr, call.Put());
             host.useSimlessCall = false;
             EXPECT_TRUE(call);
             return result;
         },
         {}},
        {"ActiveCall WaitForAnswer",
         [=, this](CWorld& world) {
             scripted();
             const auto calls = callTest(world);
             world.parents.push_back(calls.As<IUnknown>());
             phone.Expect(kCallServer, "01 ??*18").Reply("02 81 00");
             Com::CPtr<IActiveCall> call;
             EXPECT_OK(CLoadedDll::Query<ICallTest3>(calls)->Dial(1, Text(L"123"), Text(L""), Text(L""),
                                                                  call.Put()));
             return call.As<IUnknown>();
         },
         parentsEvents,
         [this](CWorld&) { phone.Indicate(kCallServer, "0F 81 02 0A 04 02 00 07 04 01 00 00"); },
         [](Com::CPtr<IUnknown> call) { return Unheld<IActiveCall>(call)->WaitForAnswer(); },
         [this](CWorld&) { phone.Indicate(kCallServer, "0F 81 02 0A 04 08 00 07 04 01 00 00"); }},
        {"PhoneSocket Connect", [=](CWorld& world) { return socket(world, false); }, linksEvents, suspend,
         [](Com::CPtr<IUnknown> reserved) {
             return Unheld<IPhoneSocket>(reserved)->Connect(Text(L"10.0.0.1"), 7);
         },
         clear},
        {"PhoneSocket SendString", [=](CWorld& world) { return socket(world, true); }, linksEvents, suspend,
         [](Com::CPtr<IUnknown> connected) {
             return Unheld<IPhoneSocket>(connected)->SendString(Text(L"ping"));
         },
         clear},
        {"PhoneSocket ReceiveString",
         [=](CWorld& world) {
             const auto connected = socket(world, true);
             // The phone sends it back.
             EXPECT_OK(As<IPhoneSocket>(connected)->SendString(Text(L"ping")));
             return connected;
         },
         linksEvents, suspend,
         [](Com::CPtr<IUnknown> connected) {
             Com::CBstr text;
             return Unheld<IPhoneSocket>(connected)->ReceiveString(5, text.Put());
         },
         clear},
        {"PhoneSocket Close",
         sendFile,
         socketsEvents,
         {},
         [](Com::CPtr<IUnknown> sending) { return Unheld<IPhoneSocket>(sending)->Close(0); },
         {}},
        {"PhoneSocket SetSocketOptionLingerTime",
         sendFile,
         socketsEvents,
         {},
         [](Com::CPtr<IUnknown> sending) {
             return Unheld<IPhoneSocket2>(sending)->SetSocketOptionLingerTime(1, 0);
         },
         {}},
    };
}

TEST_F(Lifetime, AnObjectLetGoWhileItFiresEndsByItself)
{
    // The handler is either held inside the first event while the test lets go, or let run.
    for (const bool holdsTheWorker : {true, false}) {
        for (const CSubject& subject : Subjects()) {
            if (!subject.listen)
                continue;
            SCOPED_TRACE(std::string(subject.name) + (holdsTheWorker ? ", inside an event" : ", free"));
            CWorld world = World();
            Com::CPtr<IUnknown> object = subject.make(world);
            const Com::CEvent entered;
            const Com::CEvent resumed;
            std::atomic<bool> first = true;
            const auto listener = subject.listen(object, [&] {
                if (first.exchange(false)) {
                    entered.Set();
                    // Long enough for the test to let go meanwhile, short enough that the final release,
                    // which waits for the handler a while, sees it return.
                    constexpr DWORD kHoldMs = 300;
                    if (holdsTheWorker)
                        resumed.Wait(kHoldMs);
                }
            });
            subject.provoke(world, object);
            ASSERT_EQ(entered.Wait(kPatienceMs), WAIT_OBJECT_0);

            // More events may be queued behind it, or a transfer under way.
            listener->Unadvise();
            object.Reset();
            world.parents.clear();
            resumed.Set();
            ExpectAllEnded(subject.name);
        }
    }
}

TEST_F(Lifetime, AnObjectLetGoInsideItsOwnEventEndsByItself)
{
    for (const CSubject& subject : Subjects()) {
        if (!subject.listen)
            continue;
        SCOPED_TRACE(subject.name);
        CWorld world = World();
        Com::CPtr<IUnknown> object = subject.make(world);
        const Com::CEvent done;
        std::atomic<bool> armed = false;
        std::unique_ptr<IListener> listener;
        listener = subject.listen(object, [&] {
            if (armed.exchange(false)) {
                listener->Unadvise();
                object.Reset();
                world.parents.clear();
                done.Set();
            }
        });
        armed = true;
        subject.provoke(world, object);
        ASSERT_EQ(done.Wait(kPatienceMs), WAIT_OBJECT_0);
        ExpectAllEnded(subject.name);
    }
}

TEST_F(Lifetime, AConnectionEventDuringARequestCostsAtMostThatRequest)
{
    for (const CSubject& subject : Subjects()) {
        SCOPED_TRACE(subject.name);
        CWorld world = World();
        Com::CPtr<IUnknown> object = subject.make(world);
        std::atomic<bool> armed = true;
        host.link->hook.Set([&](std::string_view call, auto) {
            if (call == "VRDSend" && armed.exchange(false)) {
                std::thread firing([&] { host.FireConnectionEvent(CHost::kConnectionInitialized); });
                JoinWithin(firing, kPatienceMs, "a connection event fired during a request");
            }
            return S_OK;
        });
        subject.request(world, object);
        EXPECT_FALSE(armed) << "The request sent nothing";
        host.link->hook.Set(nullptr);
        EXPECT_OK(subject.request(world, object));

        object.Reset();
        world.parents.clear();
        ExpectAllEnded(subject.name);
    }
}

TEST_F(Lifetime, TheObjectsOfASingleThreadedClientFireOnItsThreadAndEndByThemselves)
{
    // Every object in one apartment: Wine serves a process's first sixty or so only.
    RunInSingleThreadedApartment([&] {
        // The client either takes the events before it lets go, or lets go while the worker is on its way
        // into this thread, which dispatches no more until the final release.
        for (const bool whileItFires : {false, true}) {
            for (const CSubject& subject : Subjects()) {
                if (!subject.listen)
                    continue;
                SCOPED_TRACE(std::string(subject.name) + (whileItFires ? ", while it fires" : ", after"));
                CWorld world = World();
                Com::CPtr<IUnknown> object = subject.make(world);
                Com::CCriticalSection lock;
                std::vector<DWORD> threads;
                const auto listener = subject.listen(object, [&] {
                    const Orv::CScopedLock held(lock);
                    threads.push_back(GetCurrentThreadId());
                });
                subject.provoke(world, object);
                if (!whileItFires) {
                    EXPECT_TRUE(PumpUntil([&] {
                        const Orv::CScopedLock held(lock);
                        return !threads.empty();
                    }));
                }

                listener->Unadvise();
                object.Reset();
                world.parents.clear();
                ExpectAllEnded(subject.name);
                const Orv::CScopedLock held(lock);
                EXPECT_THAT(threads, testing::Each(GetCurrentThreadId()));
            }
        }
    });
}

TEST_F(Lifetime, ASingleThreadedClientThatLetsGoInsideAWaitOfTheObjectsEndsItAfterTheWait)
{
    RunInSingleThreadedApartment([&] {
        for (const CWaiter& waiter : Waiters()) {
            SCOPED_TRACE(waiter.name);
            CWorld world = World();
            Com::CPtr<IUnknown> object = waiter.make(world);
            // All on this thread, which runs the handler inside the wait or not at all.
            bool waiting = false;
            bool letGoInside = false;
            bool armed = true;
            std::unique_ptr<IListener> listener;
            listener = waiter.listen(world, object, [&] {
                if (!std::exchange(armed, false))
                    return;
                letGoInside = waiting;
                listener->Unadvise();
                object.Reset();
                if (waiter.end)
                    waiter.end(world);
            });
            if (waiter.provoke)
                waiter.provoke(world);

            waiting = true;
            const HRESULT result = waiter.wait(object);
            EXPECT_EQ(result, waiter.result) << IsOk(result).message();
            waiting = false;
            EXPECT_TRUE(letGoInside) << "No event came in during the wait";
            armed = false;
            listener.reset();
            object.Reset();
            world.parents.clear();
            ExpectAllEnded(waiter.name);
        }
    });
}

TEST_F(Lifetime, TheDllLoadsWorksAndUnloadsAgainAndAgain)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        {
            CWorld world = World();
            std::vector<Com::CPtr<IUnknown>> objects;
            std::vector<std::unique_ptr<IListener>> listeners;
            for (const CSubject& subject : Subjects()) {
                objects.push_back(subject.make(world));
                EXPECT_OK(subject.request(world, objects.back())) << subject.name;
                if (subject.listen) {
                    const auto fired = std::make_shared<Com::CEvent>();
                    listeners.push_back(subject.listen(objects.back(), [fired] { fired->Set(); }));
                    subject.provoke(world, objects.back());
                    EXPECT_EQ(fired->Wait(kPatienceMs), WAIT_OBJECT_0) << subject.name;
                }
            }
            // The events still under way go with their objects.
            for (const auto& listener : listeners)
                listener->Unadvise();
            objects.clear();
            world.parents.clear();
            ExpectAllEnded("all");
        }
        m_watch.reset();
        host.indications.Flush();
        ASSERT_TRUE(dll.Unload(kPatienceMs));
        dll = CLoadedDll();
        WatchTerminations();
    }
}

} // namespace
