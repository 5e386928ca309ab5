#include "feature_datatest/suspension.h"

#include "com/module.h"
#include "support/importpatch.h"
#include "support/poll.h"

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <vector>

namespace {

using Outcome = CSuspension::EOutcome;

/// Long enough never to run out in a test that passes, short enough that a lost wake-up shows.
constexpr DWORD kPatienceMs = 20000;

TEST(Suspension, EndsAWaitByWhatHappenedSinceItsMarkEvenBeforeTheWaitBegan)
{
    CSuspension suspension;
    suspension.Suspend();
    const std::atomic<bool> stopped = true;
    const std::atomic<bool> going = false;
    const struct
    {
        const char* name;
        void (CSuspension::*change)();
        const std::atomic<bool>* stop;
        Outcome outcome;
    } cases[] = {
        {"a clearance", &CSuspension::Clear, nullptr, Outcome::kCleared},
        {"a clearance while the transfer stops", &CSuspension::Clear, &stopped, Outcome::kCleared},
        {"an abort", &CSuspension::Abort, &going, Outcome::kAborted},
        {"a stop alone", nullptr, &stopped, Outcome::kAborted},
        {"nothing", nullptr, &going, Outcome::kTimedOut},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const CSuspension::CMark mark = suspension.Mark();
        if (test.change)
            (suspension.*test.change)();
        EXPECT_EQ(suspension.Wait(mark, test.stop, 0), test.outcome);
    }
    EXPECT_FALSE(suspension.IsSuspended());
}

TEST(Suspension, OneChangeEndsEveryWaitThatHasBegunAndNoneThatBeginsAfterIt)
{
    CSuspension suspension;
    // Counts the waiters that have reached the wait for a change, and those whose time ran out there: the
    // counts would still end their waits rightly, but late.
    std::atomic<int> waiting = 0;
    std::atomic<int> timedOut = 0;
    const auto patch = PATCH_IMPORT(Com::ThisModule(), WaitForSingleObject,
                                    [&, wait = &WaitForSingleObject](HANDLE handle, DWORD milliseconds) {
                                        if (milliseconds != kPatienceMs)
                                            return wait(handle, milliseconds);
                                        ++waiting;
                                        const DWORD waited = wait(handle, milliseconds);
                                        timedOut += waited == WAIT_TIMEOUT ? 1 : 0;
                                        return waited;
                                    });
    const auto waitFor = [&](Outcome outcome, void (CSuspension::*change)()) {
        constexpr int kWaiters = 3;
        waiting = 0;
        const CSuspension::CMark mark = suspension.Mark();
        std::vector<std::future<Outcome>> waiters;
        for (int i = 0; i < kWaiters; ++i)
            waiters.push_back(
                std::async(std::launch::async, [&] { return suspension.Wait(mark, nullptr, kPatienceMs); }));
        ASSERT_TRUE(Poll(kPatienceMs, [&] { return waiting == kWaiters; }));
        (suspension.*change)();
        for (std::future<Outcome>& waiter : waiters)
            EXPECT_EQ(waiter.get(), outcome);
    };
    waitFor(Outcome::kCleared, &CSuspension::Clear);
    // The waits after a change wait for the next one.
    waitFor(Outcome::kAborted, &CSuspension::Abort);
    waitFor(Outcome::kCleared, &CSuspension::Clear);
    EXPECT_EQ(timedOut, 0);
}

} // namespace
