#include "com/eventsource.h"
#include "com/wait.h"
#include "support/apartment.h"
#include "support/coretest.h"
#include "zv_common/eventworker.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Recorder = CEventRecorder<_ISimEvents>;

/// What is left to see of an object's end.
struct CEnd
{
    const Com::CEvent reached;
    std::atomic<DWORD> thread = 0; ///< Of the final release.
    std::atomic<int> fired = 0;    ///< Events that the worker came back from.
};

/// Fires each posted id from a worker, as the features do. The id 0 throws instead.
class CSource final : public Com::CObject<Com::CEventSource<_ISimEvents>>
{
public:
    CSource(IDLogInterface* log, std::shared_ptr<CEnd> end)
        : m_end(std::move(end)), m_worker("CSource::FireEvents", log, [this](DISPID id) {
              if (id == 0)
                  throw std::out_of_range("no such event");
              Fire(id);
              ++m_end->fired;
          })
    {}
    ~CSource() override { m_end->reached.Set(); }

    void Post(DISPID id) { m_worker.Post(id); }

private:
    void FinalRelease() noexcept override
    {
        m_end->thread = GetCurrentThreadId();
        m_worker.Stop();
    }

    const std::shared_ptr<CEnd> m_end;
    CEventWorker<DISPID> m_worker;
};

/// Unlike a recorder, it holds no reference to its source.
class CSink final : public Com::CObject<Com::CUntyped<_ISimEvents>>
{
public:
    explicit CSink(std::function<void()> onEvent) : m_onEvent(std::move(onEvent)) {}

    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) noexcept override
    {
        m_onEvent();
        return E_FAIL;
    }

private:
    const std::function<void()> m_onEvent;
};

class Events : public CCoreTest
{
protected:
    Com::CPtr<IConnectionPoint> Point()
    {
        Com::CPtr<IConnectionPoint> point;
        EXPECT_OK(source->FindConnectionPoint(DIID__ISimEvents, point.Put()));
        return point;
    }

    DWORD Advise(std::function<void()> onEvent)
    {
        DWORD cookie = 0;
        EXPECT_OK(Point()->Advise(Com::Make<CSink>(std::move(onEvent))->GetUnknown(), &cookie));
        return cookie;
    }

    Com::CPtr<IUnknown> Unknown() { return source.As<IUnknown>(); }

    const std::shared_ptr<CEnd> end = std::make_shared<CEnd>();
    Com::CPtr<CSource> source = Com::Make<CSource>(&ownLog, end);
};

TEST_F(Events, EverySinkGetsTheArgumentsInOrderWhateverAnotherAnswers)
{
    Recorder first(Unknown());
    Advise([] {});
    Recorder last(Unknown());
    source->Fire(3, 7, std::wstring_view(L"text"), 0.5);
    EXPECT_EQ(first.Next(), "3(7, \"text\", 0.500000)");
    EXPECT_EQ(last.Next(), "3(7, \"text\", 0.500000)");
}

TEST_F(Events, AConnectionPointIsFoundByEnumerationAndRefusesWhatDoesNotFit)
{
    Com::CPtr<IEnumConnectionPoints> points;
    Com::CPtr<IConnectionPoint> point;
    Com::CPtr<IConnectionPoint> none;
    ASSERT_OK(source->EnumConnectionPoints(points.Put()));
    ASSERT_OK(points->Next(1, point.Put(), nullptr));
    EXPECT_EQ(points->Next(1, none.Put(), nullptr), S_FALSE);
    EXPECT_EQ(source->FindConnectionPoint(DIID__ISmsEvents, none.Put()), CONNECT_E_NOCONNECTION);

    IID events{};
    Com::CPtr<IConnectionPointContainer> container;
    EXPECT_OK(point->GetConnectionInterface(&events));
    EXPECT_TRUE(events == DIID__ISimEvents);
    EXPECT_OK(point->GetConnectionPointContainer(container.Put()));
    EXPECT_EQ(container.As<IUnknown>().Get(), Unknown().Get());

    DWORD cookie = 9;
    EXPECT_EQ(point->Advise(host.GetAccess(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0U);
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    cookie = Advise([] {});
    EXPECT_OK(point->Unadvise(cookie));
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
}

TEST_F(Events, AnEnumeratorKeepsTheConnectionsOfItsMoment)
{
    const std::vector<DWORD> cookies{Advise([] {}), Advise([] {}), Advise([] {})};
    Com::CPtr<IEnumConnections> connections;
    ASSERT_OK(Point()->EnumConnections(connections.Put()));
    source.Reset();

    const auto rest = [](IEnumConnections& enumerator) {
        std::array<CONNECTDATA, 4> items{};
        ULONG fetched = 0;
        EXPECT_EQ(enumerator.Next(4, items.data(), &fetched), S_FALSE);
        std::vector<DWORD> found;
        for (const CONNECTDATA& item : std::span(items).first(fetched)) {
            found.push_back(item.dwCookie);
            EXPECT_NE(item.pUnk->Release(), 0U);
        }
        return found;
    };
    Com::CPtr<IEnumConnections> clone;
    EXPECT_OK(connections->Skip(1));
    ASSERT_OK(connections->Clone(clone.Put()));
    EXPECT_EQ(connections->Skip(3), S_FALSE);
    EXPECT_THAT(rest(*clone), ElementsAre(cookies[1], cookies[2]));
    EXPECT_OK(connections->Reset());
    EXPECT_EQ(rest(*connections), cookies);
}

TEST_F(Events, ASinkMayUnadviseItselfAndAnotherInsideAnEvent)
{
    std::string calls;
    std::array<DWORD, 2> cookies{};
    cookies[0] = Advise([&] {
        for (const DWORD cookie : cookies)
            EXPECT_OK(Point()->Unadvise(cookie));
        calls += 'a';
    });
    cookies[1] = Advise([&] { calls += 'b'; });
    Advise([&] { calls += 'c'; });

    source->Fire(1);
    source->Fire(1);
    EXPECT_EQ(calls, "acc");
}

TEST_F(Events, ASinkMayDropTheLastReferenceInsideAnEvent)
{
    const Com::CEvent posted;
    std::atomic<DWORD> worker = 0;
    std::atomic<int> calls = 0;
    Advise([&] {
        posted.Wait(kPatienceMs);
        worker = GetCurrentThreadId();
        source.Reset();
        EXPECT_EQ(end->thread, 0U);
        ++calls;
    });
    source->Post(1);
    source->Post(2);
    posted.Set();

    ASSERT_EQ(end->reached.Wait(kPatienceMs), WAIT_OBJECT_0);
    EXPECT_NE(end->thread, worker);
    EXPECT_EQ(calls, 1);
}

TEST_F(Events, AnObjectOutlivesASinkThatHoldsItsWorkerUp)
{
    const Com::CEvent entered;
    const Com::CEvent released;
    std::atomic<bool> returned = false;
    Advise([&] {
        entered.Set();
        EXPECT_EQ(released.Wait(kPatienceMs), WAIT_OBJECT_0) << "The test did not let the sink go";
        returned = true;
    });
    source->Post(1);
    ASSERT_EQ(entered.Wait(kPatienceMs), WAIT_OBJECT_0);

    source.Reset();
    EXPECT_EQ(end->thread, 0U);
    released.Set();
    ASSERT_EQ(end->reached.Wait(kPatienceMs), WAIT_OBJECT_0);
    EXPECT_TRUE(returned);
}

TEST_F(Events, TheWorkerKeepsTheOrderAndGoesOnAfterARecordThatThrows)
{
    Recorder events(Unknown(), [](const CRecordedEvent&) {
        // Only a thread that has joined an apartment itself refuses the other kind.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    });
    for (const DISPID id : {1, 0, 2, 3})
        source->Post(id);
    EXPECT_THAT(events.Until(3), ElementsAre("1()", "2()", "3()"));
    EXPECT_THAT(TakeLog(1), ElementsAre(HasSubstr("(no such event). [840e0503]")));
}

// A client of a single-threaded apartment, such as a script engine, made on a thread of its own.

TEST_F(Events, ASingleThreadedSinkIsCalledOnItsOwnThreadWhileItPumpsOrWaitsAndAtOnceFromThere)
{
    Recorder multithreaded(Unknown());
    RunInSingleThreadedApartment([&] {
        const Com::CEvent third;
        Recorder events(Unknown(), [&](const CRecordedEvent& event) {
            if (event.id == 3)
                third.Set();
        });
        source->Post(1);
        source->Post(2);
        EXPECT_THAT(events.Until(2), ElementsAre("1()", "2()"));
        // A wait of the COM layer lets the events in too, while it waits for one of them.
        source->Post(3);
        EXPECT_EQ(Com::WaitDispatching(third.Get(), kPatienceMs), WAIT_OBJECT_0);
        const CRecordedEvent last = events.NextEvent();
        EXPECT_EQ(last.text, "3()");
        EXPECT_EQ(last.thread, GetCurrentThreadId());

        // Fired on the sink's own thread, an event is there before Fire returns.
        source->Fire(4, 5);
        ASSERT_FALSE(events.IsEmpty());
        const CRecordedEvent own = events.NextEvent();
        EXPECT_EQ(own.text, "4(5)");
        EXPECT_EQ(own.thread, GetCurrentThreadId());
    });

    // A sink of the multithreaded apartment is still called directly, on the firing thread.
    std::vector<DWORD> threads;
    for (int i = 0; i < 4; ++i)
        threads.push_back(multithreaded.NextEvent().thread);
    EXPECT_EQ(threads[0], threads[2]);
    EXPECT_NE(threads[2], threads[3]);
}

TEST_F(Events, AFinalReleaseOnTheSinksThreadLetsTheEventUnderWayFinishAndEndsTheObjectThere)
{
    // Connected first, it tells when the worker is inside the event, on its way to the other sink.
    const Com::CEvent underWay;
    Advise([&] { underWay.Set(); });
    RunInSingleThreadedApartment([&] {
        std::atomic<DWORD> called = 0;
        Advise([&] { called = GetCurrentThreadId(); });
        source->Post(1);
        ASSERT_EQ(underWay.Wait(kPatienceMs), WAIT_OBJECT_0);

        source.Reset();
        EXPECT_EQ(called, GetCurrentThreadId());
        EXPECT_EQ(end->thread, GetCurrentThreadId());
    });
    ASSERT_EQ(end->reached.Wait(0), WAIT_OBJECT_0);
    // The worker came back from the event, so it was not cut off.
    EXPECT_EQ(end->fired, 1);
}

TEST_F(Events, ASingleThreadedSinkMayUnadviseAndDropTheLastReferenceInsideAnEvent)
{
    RunInSingleThreadedApartment([&] {
        std::string calls;
        std::array<DWORD, 2> cookies{};
        cookies[0] = Advise([&] {
            for (const DWORD cookie : cookies)
                EXPECT_OK(Point()->Unadvise(cookie));
            calls += 'a';
        });
        cookies[1] = Advise([&] { calls += 'b'; });
        Advise([&] {
            calls += 'c';
            if (calls.size() == 2)
                source.Reset();
        });
        source->Post(1);
        source->Post(2);
        EXPECT_TRUE(PumpUntil([&] { return end->reached.Wait(0) == WAIT_OBJECT_0; }));
        EXPECT_EQ(calls, "ac");
        EXPECT_NE(end->thread, GetCurrentThreadId());
    });
}

TEST_F(Events, AClientThreadThatEndsWithItsSinkConnectedIsLeftOutAndTheObjectGoesOn)
{
    RunInSingleThreadedApartment([&] {
        std::atomic<bool> called = false;
        Advise([&] { called = true; });
        source->Post(1);
        EXPECT_TRUE(PumpUntil([&] { return called.load(); }));
    });
    Recorder events(Unknown());
    source->Post(2);
    EXPECT_EQ(events.Next(), "2()");
    events.Unadvise();
    source.Reset();
    EXPECT_EQ(end->reached.Wait(0), WAIT_OBJECT_0);
}

} // namespace
