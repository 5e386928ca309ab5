#include "support/fixture.h"
#include "zv_common/thread.h"

#include <process.h>

namespace {

using ORVTracing::CThread;
using testing::StrEq;
using testing::ThrowsMessage;

class Thread : public testing::Test
{
public:
    DWORD WaitForGo()
    {
        priority = GetThreadPriority(GetCurrentThread());
        started.Set();
        // A thread that is to be terminated waits longer than the test does.
        go.Wait(kPatienceMs);
        return ++finished;
    }

    DWORD StopItself()
    {
        go.Wait(kPatienceMs);
        // Without an end, as a stop that waited for its own thread would never return.
        thread.Stop(INFINITE);
        started.Set();
        return 0;
    }

protected:
    static auto Refuses(const char* text) { return ThrowsMessage<std::runtime_error>(StrEq(text)); }
    void Start() { thread.Start<Thread>(&Thread::WaitForGo, this, THREAD_PRIORITY_BELOW_NORMAL); }

    const Com::CEvent started;
    const Com::CEvent go;
    std::atomic<int> priority = 0;
    std::atomic<DWORD> finished = 0;
    CThread thread{"Worker"};
};

TEST_F(Thread, RunsAgainOnlyAfterItHasBeenStopped)
{
    EXPECT_THAT([&] { thread.SetPriority(0); }, Refuses("Thread hasn't been created"));
    EXPECT_THAT([&] { thread.Start<Thread>(&Thread::WaitForGo, nullptr, 0); },
                Refuses("Invalid thread handler : Worker"));
    {
        const auto patch =
            PATCH_IMPORT(Com::ThisModule(), _beginthreadex, [](auto...) { return std::uintptr_t{0}; });
        EXPECT_THAT([&] { Start(); }, Refuses("Unable to create threadWorker"));
    }

    for (DWORD run = 1; run <= 2; ++run) {
        Start();
        ASSERT_EQ(started.Wait(kPatienceMs), WAIT_OBJECT_0);
        EXPECT_EQ(priority, THREAD_PRIORITY_BELOW_NORMAL);
        EXPECT_THAT([&] { Start(); }, Refuses("Thread already running : Worker"));
        go.Set();
        thread.Stop(kPatienceMs);
        EXPECT_EQ(finished, run);
    }
}

TEST_F(Thread, OneThatDoesNotEndIsTerminated)
{
    Start();
    ASSERT_EQ(started.Wait(kPatienceMs), WAIT_OBJECT_0);
    thread.Stop(1);

    // A thread that still waited would have taken the signal.
    go.Set();
    EXPECT_EQ(go.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(finished, 0U);
}

TEST_F(Thread, DoesNotWaitForItself)
{
    thread.Start<Thread>(&Thread::StopItself, this, THREAD_PRIORITY_NORMAL);
    go.Set();
    EXPECT_EQ(started.Wait(kPatienceMs), WAIT_OBJECT_0);
}

} // namespace
