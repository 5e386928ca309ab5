#include "faults/faulttest.h"

#include <cstdlib>

std::uint64_t FromEnvironment(const char* name, std::uint64_t otherwise)
{
    const char* const text = std::getenv(name);
    return text && *text ? std::stoull(text, nullptr, 0) : otherwise;
}

std::uint32_t HostileSeed()
{
    static const auto seed = static_cast<std::uint32_t>(FromEnvironment("ZV_HOSTILE_SEED", GetTickCount()));
    return seed;
}

CWatchdog::CWatchdog(DWORD milliseconds) : m_milliseconds(milliseconds) {}

CWatchdog::~CWatchdog()
{
    {
        const Orv::CScopedLock lock(m_lock);
        m_stopping = true;
    }
    m_changed.NotifyAll();
    m_thread.join();
}

void CWatchdog::Enter(std::string what)
{
    const Orv::CScopedLock lock(m_lock);
    m_watches[GetCurrentThreadId()] = {std::move(what), GetTickCount64()};
}

void CWatchdog::Leave()
{
    const Orv::CScopedLock lock(m_lock);
    m_watches.erase(GetCurrentThreadId());
}

void CWatchdog::Run()
{
    constexpr DWORD kLookMs = 100;
    std::string hung;
    {
        const Orv::CScopedLock lock(m_lock);
        while (hung.empty() && !m_changed.Wait(m_lock, kLookMs, [&] { return m_stopping; })) {
            for (const auto& [thread, watch] : m_watches) {
                if (GetTickCount64() - watch.since > m_milliseconds)
                    hung = "for " + std::to_string(m_milliseconds) + " ms in " + watch.what + ", on thread " +
                           std::to_string(thread);
            }
        }
    }
    // Unlocked, so that the other threads' stacks show where they are, not a wait for the watchdog.
    if (!hung.empty())
        EndHung(hung);
}

CFaultTest::CFaultTest(std::uint32_t seed) : pc(host, seed)
{
    // The drivers run each operation many times: an answer or a link's opening need not take long.
    constexpr DWORD kHurry = 50;
    healthyPhone.Hurry(kHurry);
    // So hurried, the phone would outrun a client that a busy machine holds up.
    healthyPhone.AwaitListeners();
    host.link->Connect(&healthyPhone);
}

CFaultTest::~CFaultTest()
{
    host.link->Connect(nullptr);
    healthyPhone.Flush();
}

void CFaultTest::EndHostility()
{
    pc.SetHostile(false);
    healthyPhone.Flush();
    host.indications.Flush();
    healthyPhone.DropCallsAndContexts();
}

COutcome CFaultTest::Run(const COperation& operation, IUnknown* object)
{
    const COutcome outcome = watchdog.Watch(operation.name, [&] { return operation.run(Setting(), object); });
    ++progress;
    return outcome;
}
