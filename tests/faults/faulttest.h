#pragma once

#include "faults/hostilepc.h"
#include "faults/operations.h"
#include "faults/usage.h"
#include "support/fixture.h"
#include "support/hang.h"

#include <cstdint>
#include <map>
#include <string>
#include <thread>

/// A number from the environment, or `otherwise` when it is not set.
std::uint64_t FromEnvironment(const char* name, std::uint64_t otherwise);

/// The seed of this run's hostile messages: ZV_HOSTILE_SEED, or else one of its own.
std::uint32_t HostileSeed();

/// Ends the program, naming what it was doing, when a thread stays longer than it may in one call. Without
/// it, a call that hangs would only show as a program that ran out of time.
class CWatchdog
{
public:
    explicit CWatchdog(DWORD milliseconds = kPatienceMs);
    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;
    ~CWatchdog();

    /// Watches the calling thread until it leaves.
    void Enter(std::string what);
    void Leave();

    template <class Call>
    auto Watch(std::string what, Call call)
    {
        Enter(std::move(what));
        struct CLeave
        {
            CWatchdog& dog;
            ~CLeave() { dog.Leave(); }
        } const leave{*this};
        return call();
    }

private:
    struct CWatch
    {
        std::string what;
        ULONGLONG since;
    };

    void Run();

    const DWORD m_milliseconds;
    Com::CCriticalSection m_lock; ///< Guards the two members below.
    std::map<DWORD, CWatch> m_watches;
    bool m_stopping = false;
    Com::CCondition m_changed;
    std::thread m_thread{&CWatchdog::Run, this};
};

/// The DLL with the healthy phone behind a phone that can turn hostile, and the table of operations.
class CFaultTest : public CDllTest
{
protected:
    explicit CFaultTest(std::uint32_t seed = 0);
    ~CFaultTest() override;

    CSetting Setting() { return {dll, host.GetAccess(), healthyPhone}; }

    /// Runs `operation` on `object` under the watchdog, and counts it in `progress`.
    COutcome Run(const COperation& operation, IUnknown* object);
    /// Ends a hostile phase once all it sent has arrived. What the spoiled answers made on the phone is
    /// dropped: no client heard of it, so none can release it.
    void EndHostility();

    CHostilePc pc;
    Simulator::CHealthyPhone healthyPhone{pc};
    CWatchdog watchdog;
    /// Raised by each operation and by each other step of the drivers' threads.
    CProgress progress = 0;
};
