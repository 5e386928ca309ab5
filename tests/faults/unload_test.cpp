#include "com/lock.h"
#include "com/text.h"
#include "faults/usage.h"
#include "support/hang.h"
#include "support/loadeddll.h"
#include "support/results.h"

#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace {

/// A thread of the host's that outlives each load of the DLL, and runs what it is given, one call at a time.
class CHostThread
{
public:
    CHostThread() = default;
    CHostThread(const CHostThread&) = delete;
    CHostThread& operator=(const CHostThread&) = delete;
    ~CHostThread()
    {
        Run(nullptr);
        JoinWithin(m_thread, kPatienceMs, "the host's thread");
    }

    /// Runs `call` there and waits for it; null ends the thread.
    void Run(std::function<void()> call)
    {
        const Orv::CScopedLock lock(m_lock);
        m_call = std::move(call);
        m_pending = true;
        m_changed.NotifyAll();
        if (!m_changed.Wait(m_lock, kPatienceMs, [&] { return !m_pending; }))
            EndHung("a call on the host's thread did not return within " + std::to_string(kPatienceMs) +
                    " ms");
    }

private:
    void Serve()
    {
        const Orv::CScopedLock lock(m_lock);
        for (bool more = true; more;) {
            // Idle for as long as the test likes: the test's own wait is the bound.
            m_changed.Wait(m_lock, INFINITE, [&] { return m_pending; });
            more = static_cast<bool>(m_call);
            if (more)
                m_call();
            m_pending = false;
            m_changed.NotifyAll();
        }
    }

    Com::CCriticalSection m_lock; ///< Guards the two members below.
    std::function<void()> m_call;
    bool m_pending = false;
    Com::CCondition m_changed;
    std::thread m_thread{&CHostThread::Serve, this};
};

/// Loads the DLL, makes an object, and unloads it again.
void UseTheDll()
{
    CLoadedDll dll;
    EXPECT_TRUE(dll.Create<ISim>(CLSID_Sim, nullptr));
    EXPECT_TRUE(dll.Unload(kPatienceMs));
}

/// The same, with a call that throws inside the DLL, and so touches the thread's record of exceptions.
void FailACall(CHostThread* on)
{
    CLoadedDll dll;
    Com::CPtr<ISim> sim = dll.Create<ISim>(CLSID_Sim, nullptr);
    const auto fail = [&] { EXPECT_TRUE(FAILED(sim->ReadImsi(nullptr))); };
    if (on)
        on->Run(fail);
    else
        fail();
    sim.Reset();
    EXPECT_TRUE(dll.Unload(kPatienceMs));
}

/// The simulated transport, which the DLL loads with its first stream and unloads with its last.
void UseTheTransport()
{
    const Com::CLibrary transport(LoadLibraryW((StageDirectory() + L"simulator\\cmn_vrd.dll").c_str()));
    EXPECT_TRUE(transport);
}

/// The first thread-local storage index that is free. Windows gives out the lowest, so one that the DLL kept
/// moves it up. A process has only about a thousand of them.
DWORD FirstFreeTlsIndex()
{
    const DWORD index = TlsAlloc();
    TlsFree(index);
    return index;
}

/// A host may load and unload the DLL as often as it likes, as COM does whenever DllCanUnloadNow allows it,
/// and call it from threads that outlive it.
TEST(Unload, LeavesNoHandleOrThreadLocalIndexOfTheThreadsThatUsedIt)
{
    CHostThread host;
    const std::vector<std::pair<const char*, std::function<void()>>> uses{
        {"an object", UseTheDll},
        {"a failed call", [] { FailACall(nullptr); }},
        {"a failed call on a thread of the host's", [&] { FailACall(&host); }},
        {"the transport", UseTheTransport},
    };
    for (const auto& [what, use] : uses) {
        SCOPED_TRACE(what);
        use();
        const std::vector<std::string> handles = DescribeHandles();
        const DWORD tlsIndex = FirstFreeTlsIndex();
        for (int i = 0; i < 3; ++i)
            use();
        EXPECT_THAT(NewHandles(handles), testing::IsEmpty());
        EXPECT_EQ(FirstFreeTlsIndex(), tlsIndex);
    }
}

/// The code of the exception that names a thread for a debugger. The compiler's run time keeps a handler that
/// swallows it, so that its own way of naming a thread raises nothing that reaches the host.
constexpr DWORD kNameThreadException = 0x406D1388;
std::atomic<int> g_namesSeen = 0;

LONG WINAPI SeeName(EXCEPTION_POINTERS* exception)
{
    if (exception->ExceptionRecord->ExceptionCode != kNameThreadException)
        return EXCEPTION_CONTINUE_SEARCH;
    ++g_namesSeen;
    return EXCEPTION_CONTINUE_EXECUTION;
}

/// Windows calls every handler of exceptions in the process for each exception that any thread raises, and
/// lets go of its list while it calls one. A handler kept inside a DLL could so be called just after an
/// unload had unmapped it, and the host would end: no DLL of the project may keep one. A handler that a DLL
/// kept would come before the test's, which is kept first, and swallow the exception.
TEST(Unload, LeavesNoHandlerOfExceptionsThatAnUnloadWouldLeavePointingAtNothing)
{
    void* const handler = AddVectoredExceptionHandler(1, &SeeName);
    ASSERT_NE(handler, nullptr);
    const auto raise = [] {
        const int before = g_namesSeen;
        RaiseException(kNameThreadException, 0, 0, nullptr);
        return g_namesSeen - before;
    };
    ASSERT_EQ(raise(), 1);
    {
        CLoadedDll dll;
        EXPECT_TRUE(dll.Create<ISim>(CLSID_Sim, nullptr));
        EXPECT_EQ(raise(), 1) << "the product";
    }
    for (const wchar_t* const name : {L"simulator\\cmn_vrd.dll", L"simulator\\zv_simulator.dll"}) {
        const Com::CLibrary library(LoadLibraryW((StageDirectory() + name).c_str()));
        ASSERT_TRUE(library);
        EXPECT_EQ(raise(), 1) << testing::PrintToString(std::wstring(name));
    }
    RemoveVectoredExceptionHandler(handler);
}

constexpr DWORD kHostException = 0xE0484F53;

LONG WINAPI PassHostException(EXCEPTION_POINTERS* exception)
{
    return exception->ExceptionRecord->ExceptionCode == kHostException ? EXCEPTION_CONTINUE_EXECUTION
                                                                       : EXCEPTION_CONTINUE_SEARCH;
}

/// What such a handler did to a host: its threads raise exceptions, here one each that a handler of the
/// host's own lets pass, while a DLL is loaded and unloaded. The transport's unload is quick enough to show
/// it within a test's time: it unmaps its code soon after it has taken the handler out.
TEST(Unload, KeepsTheHostRunningWhileItsOtherThreadsRaiseExceptions)
{
    constexpr int kLoads = 400;
    constexpr int kRaisingThreads = 4;
    void* const handler = AddVectoredExceptionHandler(0, &PassHostException);
    ASSERT_NE(handler, nullptr);
    std::atomic<bool> stop = false;
    std::vector<std::thread> threads;
    for (int each = 0; each < kRaisingThreads; ++each) {
        threads.emplace_back([&] {
            while (!stop)
                RaiseException(kHostException, 0, 0, nullptr);
        });
    }
    for (int load = 0; load < kLoads; ++load)
        UseTheTransport();
    stop = true;
    for (std::thread& thread : threads)
        JoinWithin(thread, kPatienceMs, "a thread that raises exceptions");
    RemoveVectoredExceptionHandler(handler);
}

} // namespace
