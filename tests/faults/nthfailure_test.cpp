#include "com/errorinfo.h"
#include "faults/faulttest.h"

#include <cerrno>
#include <iostream>

namespace {

using testing::IsEmpty;

/// Makes one call of a kind fail: the nth since it was armed, counting from 0.
class CInjector
{
public:
    virtual ~CInjector() = default;
    virtual void Arm(std::size_t nth) = 0;
    /// Whether the failure has struck since it was armed.
    virtual bool Disarm() = 0;
};

/// For the imports of the DLL that a hook below replaces, from every thread of the DLL.
class CImportInjector : public CInjector
{
public:
    void Arm(std::size_t nth) override
    {
        m_nth = nth;
        m_calls = 0;
        m_struck = false;
        m_armed = true;
    }

    bool Disarm() override
    {
        m_armed = false;
        return m_struck;
    }

protected:
    /// Whether this call is the one to fail. It then leaves the codes of a system that is out of memory.
    bool Strikes() noexcept
    {
        if (!m_armed || m_calls++ != m_nth)
            return false;
        m_struck = true;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        errno = ENOMEM;
        return true;
    }

private:
    std::atomic<bool> m_armed = false;
    std::atomic<std::size_t> m_nth = 0;
    std::atomic<std::size_t> m_calls = 0;
    std::atomic<bool> m_struck = false;
};

/// Every way in which the DLL asks for memory: the C library, which also serves operator new, the process
/// heap and BSTRs.
class CMemoryInjector final : public CImportInjector
{
public:
    explicit CMemoryInjector(HMODULE dll)
        : m_malloc(PATCH_IMPORT(dll, malloc,
                                [this](std::size_t size) { return Strikes() ? nullptr : malloc(size); })),
          m_calloc(PATCH_IMPORT(dll, calloc,
                                [this](std::size_t count, std::size_t size) {
                                    return Strikes() ? nullptr : calloc(count, size);
                                })),
          m_realloc(PATCH_IMPORT(
              dll, realloc,
              [this](void* block, std::size_t size) { return Strikes() ? nullptr : realloc(block, size); })),
          m_heapAlloc(PATCH_IMPORT(dll, HeapAlloc,
                                   [this](HANDLE heap, DWORD flags, SIZE_T size) {
                                       return Strikes() ? nullptr : HeapAlloc(heap, flags, size);
                                   })),
          m_heapReAlloc(PATCH_IMPORT(dll, HeapReAlloc,
                                     [this](HANDLE heap, DWORD flags, void* block, SIZE_T size) {
                                         return Strikes() ? nullptr : HeapReAlloc(heap, flags, block, size);
                                     })),
          m_strdup(PATCH_IMPORT(dll, _strdup,
                                [this](const char* text) { return Strikes() ? nullptr : _strdup(text); })),
          m_sysAllocStringLen(PATCH_IMPORT(dll, SysAllocStringLen, [this](const OLECHAR* text, UINT length) {
              return Strikes() ? nullptr : SysAllocStringLen(text, length);
          }))
    {}

private:
    CImportPatch m_malloc;
    CImportPatch m_calloc;
    CImportPatch m_realloc;
    CImportPatch m_heapAlloc;
    CImportPatch m_heapReAlloc;
    CImportPatch m_strdup;
    CImportPatch m_sysAllocStringLen;
};

/// The calls that give the DLL a thread or an event.
class CHandleInjector final : public CImportInjector
{
public:
    explicit CHandleInjector(HMODULE dll)
        : m_createEvent(PATCH_IMPORT(
              dll, CreateEventA,
              [this](SECURITY_ATTRIBUTES* security, BOOL manual, BOOL initial, const char* name) -> HANDLE {
                  return Strikes() ? nullptr : CreateEventA(security, manual, initial, name);
              })),
          m_createThread(PATCH_IMPORT(
              dll, CreateThread,
              [this](SECURITY_ATTRIBUTES* security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                     void* argument, DWORD flags, DWORD* id) -> HANDLE {
                  return Strikes() ? nullptr : CreateThread(security, stack, start, argument, flags, id);
              })),
          m_beginThread(PATCH_IMPORT(dll, _beginthreadex,
                                     [this](void* security, unsigned stack, _beginthreadex_proc_type start,
                                            void* argument, unsigned flags, unsigned* id) -> std::uintptr_t {
                                         return Strikes() ? 0
                                                          : _beginthreadex(security, stack, start, argument,
                                                                           flags, id);
                                     })),
          m_duplicateHandle(
              PATCH_IMPORT(dll, DuplicateHandle,
                           [this](HANDLE fromProcess, HANDLE handle, HANDLE toProcess, HANDLE* copy,
                                  DWORD access, BOOL inherit, DWORD options) -> BOOL {
                               return Strikes() ? FALSE
                                                : DuplicateHandle(fromProcess, handle, toProcess, copy,
                                                                  access, inherit, options);
                           }))
    {}

private:
    CImportPatch m_createEvent;
    CImportPatch m_createThread;
    CImportPatch m_beginThread;
    CImportPatch m_duplicateHandle;
};

class NthFailure : public CFaultTest
{
protected:
    /// Fails the nth of the calls that the operation makes when nothing fails, by name and occurrence.
    class CTransportInjector final : public CInjector
    {
    public:
        using Calls = std::vector<CTransportCall>;
        using Fail = std::function<void(std::string name, int skipped)>;
        using Take = std::function<Calls()>;

        CTransportInjector(Calls clean, Fail fail, Take take)
            : m_clean(std::move(clean)), m_fail(std::move(fail)), m_take(std::move(take))
        {}

        void Arm(std::size_t nth) override
        {
            m_take();
            m_armed = nth < m_clean.size();
            if (!m_armed)
                return;
            m_name = m_clean[nth].name;
            m_skipped =
                static_cast<int>(std::count_if(m_clean.begin(), m_clean.begin() + static_cast<long>(nth),
                                               [&](const auto& call) { return call.name == m_name; }));
            m_fail(m_name, m_skipped);
        }

        bool Disarm() override
        {
            if (!m_armed)
                return false;
            const Calls calls = m_take();
            const bool struck = std::count_if(calls.begin(), calls.end(), [&](const auto& call) {
                                    return call.name == m_name;
                                }) > m_skipped;
            // A failure that did not come to pass must not strike later.
            m_fail("", 0);
            return struck;
        }

    private:
        const Calls m_clean;
        const Fail m_fail;
        const Take m_take;
        bool m_armed = false;
        std::string m_name;
        int m_skipped = 0;
    };

    /// Makes the object, runs the operation once with the nth call failing, if `injector` is given, and
    /// releases the object. Gives the outcome, whether the failure struck, and the transport's calls.
    std::tuple<COutcome, bool, std::vector<CTransportCall>>
    Cycle(const COperation& operation, CInjector* injector = nullptr, std::size_t nth = 0)
    {
        // A request whose answer was lost leaves what it made on the phone, and no client knows its id.
        healthyPhone.DropCallsAndContexts();
        Com::CPtr<IUnknown> object = operation.make ? operation.make(Setting()) : nullptr;
        TakeTransportCalls();
        if (injector)
            injector->Arm(nth);
        const COutcome outcome = Run(operation, object.Get());
        object.Reset();
        const bool struck = injector && injector->Disarm();
        return {outcome, struck, TakeTransportCalls()};
    }

    /// Of the running test, so that one row's failure does not cut the next row short.
    static int CountFailures()
    {
        const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
        int failed = 0;
        for (int each = 0; each < result.total_part_count(); ++each)
            failed += result.GetTestPartResult(each).failed() ? 1 : 0;
        return failed;
    }

    /// The calls of the transport that `operation` makes when nothing fails, and the object's release after.
    std::vector<CTransportCall> TransportCallsOf(const COperation& operation)
    {
        return std::get<2>(Cycle(operation));
    }

    /// Fails the first call that `injector` sees, then the second, and so on until the operation is done
    /// without one. Each time, the operation fails or gives its whole result, and leaves nothing behind.
    void Drive(const COperation& operation, CInjector& injector)
    {
        SCOPED_TRACE(operation.name);
        // What the first use of anything leaves, such as a type library or a registry key that Windows keeps
        // open, is not the operation's. So the count begins after a first failure and a first success.
        Cycle(operation, &injector);
        Cycle(operation);
        ASSERT_TRUE(dll.WaitUntilUnused(kPatienceMs));
        Com::ClearError();
        const std::size_t threads = CountThreads();
        std::vector<std::string> handles = DescribeHandles();
        // The thread library gives a lock of the run time's an event the first time that two threads contend
        // for it, as two do that throw at once, and keeps it for good. One such event, once in a drive, is
        // the run time's; an event that each failure leaves still shows at the next.
        bool lockEventTaken = false;
        const int failures = CountFailures();

        // ZV_NTH_STRIDE fails only every few calls, for a quicker run.
        static const auto stride =
            static_cast<std::size_t>(std::max<std::uint64_t>(FromEnvironment("ZV_NTH_STRIDE", 1), 1));
        constexpr std::size_t kAtMost = 5000;
        for (std::size_t nth = 0; nth < kAtMost; nth += stride) {
            SCOPED_TRACE("the failure of call " + std::to_string(nth));
            const auto [outcome, struck, calls] = Cycle(operation, &injector, nth);
            const bool unused = dll.WaitUntilUnused(kPatienceMs);

            if (operation.fails || (struck && outcome.result != S_OK)) {
                EXPECT_TRUE(FAILED(outcome.result)) << std::hex << outcome.result;
            } else {
                EXPECT_OK(outcome.result);
                EXPECT_TRUE(outcome.whole) << "A success without the result";
            }
            EXPECT_TRUE(unused) << "An object is left";
            EXPECT_THAT(host.link->GetStreamNames(), IsEmpty());
            EXPECT_THAT(host.indications.GetSubscriptions(), IsEmpty());
            EXPECT_TRUE(Poll(kSettleMs, [&] { return CountThreads() <= threads; }))
                << CountThreads() << " threads";
            if (!Poll(kSettleMs, [&] { return CountHandles() <= handles.size(); })) {
                const std::vector<std::string> left = NewHandles(handles);
                if (!lockEventTaken && left.size() == 1 && left.front().ends_with(" Event")) {
                    std::cout << operation.name << ": a lock's event, made at call " << nth << std::endl;
                    lockEventTaken = true;
                    handles.push_back(left.front());
                } else {
                    ADD_FAILURE() << "Left: " << testing::PrintToString(left);
                }
            }
            Com::ClearError();
            if (!struck || CountFailures() > failures)
                return;
        }
        ADD_FAILURE() << "Still failing after " << kAtMost << " calls";
    }
};

TEST_F(NthFailure, OfATransportCall)
{
    constexpr DWORD kFailure = 0x84009004;
    for (const COperation& operation : Operations()) {
        CTransportInjector injector(
            TransportCallsOf(operation),
            [&](std::string name, int skipped) { FailTransportCall(name, kFailure, skipped); },
            [&] { return TakeTransportCalls(); });
        Drive(operation, injector);
    }
}

TEST_F(NthFailure, OfAnAllocation)
{
    for (const COperation& operation : Operations()) {
        if (operation.allocationFault) {
            std::cout << operation.name << " is passed over: " << operation.allocationFault << std::endl;
            continue;
        }
        CMemoryInjector injector(dll.Get());
        Drive(operation, injector);
    }
}

TEST_F(NthFailure, OfAThreadOrEvent)
{
    for (const COperation& operation : Operations()) {
        CHandleInjector injector(dll.Get());
        Drive(operation, injector);
    }
}

} // namespace
