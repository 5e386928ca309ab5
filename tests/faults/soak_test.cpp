#include "com/errorinfo.h"
#include "faults/faulttest.h"
#include "support/apartment.h"

#include <chrono>
#include <iostream>
#include <map>

namespace {

using testing::IsEmpty;

/// What the process may gain in heap over a whole soak without a leak: Wine's and the host's own caches.
constexpr std::size_t kHeapSlack = 256 * 1024;

/// The subscriptions whose indications one worker's round spoils. A round waits until every indication posted
/// before it has been delivered, those of the other workers' rounds too. Were each round to spoil them all,
/// its wait would grow with the square of the objects: with 64 of them it took 7 to 15 s, and now and then
/// more than the watchdog's patience.
constexpr std::size_t kProvokedServers = 4;

/// How long a driver's thread may go without a step. Longer than the watchdog gives one operation, so that
/// the watchdog names a call that hangs.
constexpr DWORD kStepMs = 2 * kPatienceMs;

/// Wine's heap warnings make it hold on to freed blocks for a while, which a walk of the heap counts as in
/// use.
bool IsWineCheckingFrees()
{
    const char* const channels = std::getenv("WINEDEBUG");
    return channels && std::string_view(channels).find("warn+heap") != std::string_view::npos;
}

/// The indications sent for a row's objects. Every object of a class takes those of all, so each must fire
/// all of them, in the order sent; among them may come events of its own operations.
struct CRowEvents
{
    Com::CCriticalSection lock; ///< Guards the two members below, and keeps sending in their order.
    int sent = 0;
    std::vector<std::string> expected;
};

/// One of the objects at work, on a thread of its own.
struct CWorker
{
    const COperation* operation;
    Com::CPtr<IUnknown> object;
    std::shared_ptr<CEventQueue> events;
    CRowEvents* rowEvents = nullptr;
};

/// The long form of the hostile phone and of the table's operations, with many objects at work at once. Its
/// sizes come from the environment, which scripts/soak sets; without them it is a short run for CI.
class Soak : public CFaultTest
{
protected:
    Soak() : CFaultTest(HostileSeed())
    {
        // Neither the host's log nor the record of transport calls may grow during the run.
        host.log->Discard();
        host.link->hook.Set(nullptr);
    }

    /// Runs `work` on a thread for each worker, in the multithreaded apartment, until all return.
    template <class Work>
    void OnEveryWorker(Work work)
    {
        std::vector<std::thread> threads;
        for (CWorker& worker : workers) {
            threads.emplace_back([&] {
                const Com::CApartment apartment;
                work(worker);
                Com::ClearError();
            });
        }
        for (std::thread& thread : threads)
            JoinWhileItProgresses(thread, progress, kStepMs, "a soak worker");
    }

    /// Every operation at once until `messages` spoiled messages have been sent and each worker has made
    /// `leastCalls` calls.
    void RunHostile(std::uint64_t messages, std::uint64_t leastCalls = 0)
    {
        const std::uint64_t end = pc.CountSpoiled() + messages;
        pc.SetHostile(true);
        OnEveryWorker([&](CWorker& worker) {
            for (std::uint64_t calls = 0; pc.CountSpoiled() < end || calls < leastCalls; ++calls) {
                Run(*worker.operation, worker.object.Get());
                if (calls % 16 == 0)
                    watchdog.Watch("the hostile indications", [&] { pc.Provoke(kProvokedServers); });
            }
        });
        EndHostility();
        // The events of the spoiled indications are not looked at.
        for (CWorker& worker : workers) {
            if (worker.events)
                worker.events->TakeAll();
        }
    }

    /// `count` operations, shared among the workers. Each must give its whole result, and each object's
    /// events must come in the order of their indications.
    void RunHonest(std::uint64_t count)
    {
        std::atomic<std::uint64_t> done = 0;
        OnEveryWorker([&](CWorker& worker) {
            while (done++ < count) {
                const COutcome outcome = Run(*worker.operation, worker.object.Get());
                if (worker.operation->fails ? SUCCEEDED(outcome.result)
                                            : outcome.result != S_OK || !outcome.whole)
                    AddProblem(std::string(worker.operation->name) + " gave " +
                               std::to_string(outcome.result) +
                               (outcome.note.empty() ? "" : ": " + outcome.note));
                if (CRowEvents* const row = worker.rowEvents) {
                    const Orv::CScopedLock lock(row->lock);
                    row->expected.push_back(worker.operation->events->indicate(pc, ++row->sent));
                }
            }
        });
        host.indications.Flush();
        for (CWorker& worker : workers) {
            if (worker.rowEvents) {
                CheckEvents(worker);
                // Their room goes, and that of the expected ones below, or the heap would seem to grow with
                // the length of a phase.
                worker.events->TakeAll();
            }
        }
        for (auto& [operation, row] : m_rowEvents)
            row.expected = std::vector<std::string>();
    }

    /// Takes the worker's events until each expected one has come, in order.
    void CheckEvents(CWorker& worker)
    {
        for (const std::string& expected : worker.rowEvents->expected) {
            CRecordedEvent event;
            do
                event = worker.events->NextEvent();
            while (event.thread != 0 && event.text != expected);
            if (event.thread == 0) {
                AddProblem(std::string(worker.operation->name) + " did not fire " + expected +
                           " in its turn");
                return;
            }
        }
    }

    /// Makes `count` objects, shared among the rows in turn.
    void MakeWorkers(std::uint64_t count)
    {
        const std::vector<COperation>& table = Operations();
        for (std::size_t i = 0; i < count; ++i) {
            const COperation& operation = table[i % table.size()];
            CWorker& worker =
                workers.emplace_back(&operation, operation.make ? operation.make(Setting()) : nullptr);
            if (operation.events) {
                worker.events = operation.events->listen(worker.object);
                worker.rowEvents = &m_rowEvents[&operation];
            }
        }
    }

    void AddProblem(std::string problem)
    {
        const Orv::CScopedLock lock(m_problemsLock);
        if (m_problems.size() < 10)
            m_problems.push_back(std::move(problem));
    }

    std::vector<std::string> TakeProblems()
    {
        const Orv::CScopedLock lock(m_problemsLock);
        return std::exchange(m_problems, {});
    }

    std::vector<CWorker> workers;

private:
    std::map<const COperation*, CRowEvents> m_rowEvents;
    Com::CCriticalSection m_problemsLock;
    std::vector<std::string> m_problems;
};

TEST_F(Soak, HeapHandlesAndThreadsEndWhereTheyWereAndNoEventIsLost)
{
    const std::uint64_t messages = FromEnvironment("ZV_SOAK_MESSAGES", 1000);
    const std::uint64_t operations = FromEnvironment("ZV_SOAK_OPERATIONS", 1000);
    const std::uint64_t objects = FromEnvironment("ZV_SOAK_OBJECTS", 64);

    MakeWorkers(objects);

    // Warm-up: every path once, and every cache filled. A spoiled answer that is longer than any before grows
    // its stream's receive buffer, which keeps that size until the object is released: where the heap is
    // compared, the longest answers come first, so that every buffer is at its largest before the count
    // begins.
    RunHonest(objects * 4);
    const bool comparesHeap = !IsWineCheckingFrees();
    if (comparesHeap) {
        pc.SetOversizing(true);
        RunHostile(0, 64);
        pc.SetOversizing(false);
    }
    RunHostile(std::min<std::uint64_t>(messages, objects * 1000));
    RunHonest(objects * 4);
    EXPECT_THAT(TakeProblems(), IsEmpty());
    const CUsage warm = MeasureUsage();
    // To name what is left, should something be.
    const std::vector<std::string> warmThreads = DescribeThreads();
    const std::vector<std::string> warmHandles = DescribeHandles();

    const auto start = std::chrono::steady_clock::now();
    RunHostile(messages);
    RunHonest(operations);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // What is left is counted before any failure is reported. The test framework's first report of a failure
    // starts a thread of its own, which holds a handle to the thread that reported, and writes to the
    // debugger's output, which opens a mutex and a directory for good: a thread and three handles that are
    // not the DLL's.
    const std::vector<std::string> problems = TakeProblems();
    const bool threadsBack = Poll(kSettleMs, [&] { return CountThreads() <= warm.threads; });
    const std::vector<std::string> leftThreads =
        threadsBack ? std::vector<std::string>{} : Added(warmThreads, DescribeThreads());
    const bool handlesBack = Poll(kSettleMs, [&] { return CountHandles() <= warm.handles; });
    const std::vector<std::string> leftHandles =
        handlesBack ? std::vector<std::string>{} : NewHandles(warmHandles);
    const CUsage end = MeasureUsage();
    EXPECT_THAT(problems, IsEmpty());
    EXPECT_TRUE(threadsBack) << "Left: " << testing::PrintToString(leftThreads);
    EXPECT_TRUE(handlesBack) << "Left: " << testing::PrintToString(leftHandles);
    std::cout << "Soak: seed " << HostileSeed() << ", " << pc.CountSpoiled() << " hostile messages in all, "
              << operations << " operations and " << objects << " objects in " << seconds
              << " s; after warm-up " << warm.ToString() << "; at the end " << end.ToString() << std::endl;
    EXPECT_LE(end.threads, warm.threads);
    EXPECT_LE(end.handles, warm.handles);
    if (!comparesHeap)
        std::cout << "Soak: the heap is not compared while Wine keeps freed blocks to check them"
                  << std::endl;
    else
        EXPECT_LE(end.heapBytes, warm.heapBytes + kHeapSlack);
}

TEST_F(Soak, SingleThreadedClientsGetEveryEventOfTheirOwnObjectsInOrderOnTheirThread)
{
    // Wine serves a process's first sixty or so single-threaded apartments only.
    // Fewer than the phone has call ids, as each client may dial at once.
    constexpr std::uint64_t kClients = 6;
    const std::uint64_t operations = FromEnvironment("ZV_SOAK_OPERATIONS", 1000) / kClients;
    const auto round = [&] {
        // Every object of a class takes the indications of all, whichever client had them sent. The rows are
        // there before the clients, which only look them up.
        std::map<const COperation*, CRowEvents> rows;
        for (const COperation& operation : Operations()) {
            if (operation.events && operation.make)
                rows[&operation];
        }
        std::atomic<std::uint64_t> making = kClients;
        std::atomic<std::uint64_t> sending = kClients;
        std::vector<std::thread> clients;
        for (std::uint64_t client = 0; client < kClients; ++client) {
            clients.emplace_back([&] {
                const Com::CApartment apartment(COINIT_APARTMENTTHREADED);
                std::vector<CWorker> own;
                for (const COperation& operation : Operations()) {
                    if (operation.events && operation.make) {
                        CWorker& worker = own.emplace_back(&operation, operation.make(Setting()));
                        worker.events = operation.events->listen(worker.object);
                        worker.rowEvents = &rows.at(&operation);
                    }
                }
                // No client has an indication sent before every object that is to hear it is there.
                --making;
                if (!PumpUntil([&] { return making == 0; }))
                    AddProblem("The other clients did not make their objects");
                for (std::uint64_t done = 0; done < operations; ++done) {
                    CWorker& worker = own[static_cast<std::size_t>(done % own.size())];
                    if (const COutcome outcome = Run(*worker.operation, worker.object.Get());
                        worker.operation->fails ? SUCCEEDED(outcome.result)
                                                : outcome.result != S_OK || !outcome.whole)
                        AddProblem(std::string(worker.operation->name) + " gave " +
                                   std::to_string(outcome.result) + " in a single-threaded client");
                    const Orv::CScopedLock lock(worker.rowEvents->lock);
                    worker.rowEvents->expected.push_back(
                        worker.operation->events->indicate(pc, ++worker.rowEvents->sent));
                }
                // The others' indications come to these objects too, as this thread dispatches.
                --sending;
                if (!PumpUntil([&] { return sending == 0; }))
                    AddProblem("The other clients did not end");
                host.indications.Flush();
                for (CWorker& worker : own) {
                    const std::string name = worker.operation->name;
                    for (const std::string& expected : worker.rowEvents->expected) {
                        CRecordedEvent event;
                        do {
                            event = worker.events->NextEvent();
                            if (event.thread != 0 && event.thread != GetCurrentThreadId())
                                AddProblem(name + " fired on another thread");
                        } while (event.thread != 0 && event.text != expected);
                        ++progress;
                        if (event.thread == 0) {
                            AddProblem(name + " did not fire " + expected + " in its turn");
                            break;
                        }
                    }
                    worker.events->TakeAll();
                }
                own.clear();
                Com::ClearError();
            });
        }
        for (std::thread& client : clients)
            JoinWhileItProgresses(client, progress, kStepMs, "a single-threaded client");
        EXPECT_THAT(TakeProblems(), IsEmpty());
        EXPECT_TRUE(dll.WaitUntilUnused(kPatienceMs));
    };

    // The first round leaves the threads that the system keeps for calls between apartments.
    round();
    const std::size_t threads = CountThreads();
    round();
    EXPECT_TRUE(Poll(kSettleMs, [&] { return CountThreads() <= threads; }));
}

} // namespace
