// Linked into each DLL of the project, so that unloading one leaves nothing of its threads behind.
//
// The compiler's run time is built on a thread library that gives a thread a record of its own, an event and
// a second handle to the thread, the first time the thread runs a one-time initialisation or touches one of
// the run time's thread-local variables. The library frees a record when its thread ends, but not when the
// DLL is unloaded; nor does it ever free the thread-local storage index that it keeps them under. Three
// things follow, and all are mended here:
//
// - The thread that loads the DLL runs the initialisation that registers the DLL's exception tables, and
//   here also those of local statics and of thrown exceptions, which would else fall to whichever thread
//   came first. An unload first tells the run time that the unloading thread is leaving, as it would be told
//   if the thread ended.
// - Every thread that sees an exception inside the DLL touches the run time's record of the exceptions in
//   flight, which is thread-local. A host's own threads live long, so each one kept two handles until it
//   ended, and lost them for good when the DLL was unloaded first. The compiler reaches such variables
//   through the two functions below, which take the place of the thread library's here: they keep a thread's
//   values in fiber-local storage, whose callback frees them when the thread ends and, when the DLL is
//   unloaded, frees those of every thread.
// - Each load took one more index, and a process that loaded and unloaded the DLL a thousand times ran out of
//   them: the library then ended it. An unload gives back every index that the DLL took.
// - The library also keeps a handler of exceptions in the DLL from its load to its unload, only so that its
//   way of naming a thread, which the DLL never uses, raises nothing that reaches the host. Windows calls
//   every such handler for each exception that any thread of the process raises: on x64 that is each C++
//   throw, anywhere. It lets go of its list between finding a handler and calling it, so a thread could call
//   the library's handler just after an unload had taken it out and unmapped its code, and the host ended.
//   The library is told that there is no room for its handler, which it allows for.

#include "com/kernel32.h"
#include "com/platform.h"

#include <malloc.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

/// What the compiler emits for each thread-local variable: its size, alignment and initial value, and the
/// index that the first use assigns, counting from 1.
struct CThreadVariable
{
    std::uintptr_t size;
    std::uintptr_t alignment;
    std::atomic<std::uintptr_t> index;
    const void* initial; ///< Null for a variable that starts as zeros.
};

/// A thread's values, by index less one.
struct CThreadValues
{
    std::uintptr_t count;
    void* values[1];
};

SRWLOCK g_indexLock = SRWLOCK_INIT;
std::uintptr_t g_lastIndex = 0; ///< Guarded by g_indexLock.
INIT_ONCE g_slotOnce = INIT_ONCE_STATIC_INIT;
DWORD g_slot = FLS_OUT_OF_INDEXES;
/// Once the slot is freed, on unload, only the unloading thread runs here, as the loader serialises it: what
/// it still asks for is kept in one table, which the process's address space takes with it.
std::atomic<bool> g_slotFreed = false;
CThreadValues* g_afterSlot = nullptr;

/// Where values come from when the heap has no room: the run time cannot report a failure here, and a thread
/// that cannot keep its record of exceptions cannot even fail a call. What is taken is never given back; only
/// when it too runs out does the process end, as it would without this file.
constexpr std::size_t kReserveSize = std::size_t{16} * 1024;
alignas(64) std::byte g_reserve[kReserveSize];
std::atomic<std::size_t> g_reserveUsed = 0;

bool IsReserved(const void* block) noexcept
{
    const auto* const byte = static_cast<const std::byte*>(block);
    return byte >= g_reserve && byte < g_reserve + kReserveSize;
}

/// Zeroed. Never fails.
void* Allocate(std::size_t size, std::size_t alignment) noexcept
{
    if (void* const block = _aligned_malloc(size, alignment)) {
        std::memset(block, 0, size);
        return block;
    }
    std::size_t used = g_reserveUsed.load();
    for (;;) {
        const std::size_t start = (used + alignment - 1) / alignment * alignment;
        if (start > kReserveSize || size > kReserveSize - start)
            std::abort();
        if (g_reserveUsed.compare_exchange_weak(used, start + size))
            return g_reserve + start;
    }
}

void Free(void* block) noexcept
{
    if (!IsReserved(block))
        _aligned_free(block);
}

CThreadValues* CurrentValues() noexcept
{
    return g_slotFreed ? g_afterSlot : static_cast<CThreadValues*>(FlsGetValue(g_slot));
}

/// False when the thread cannot keep them.
bool StoreValues(CThreadValues* values) noexcept
{
    if (!g_slotFreed)
        return FlsSetValue(g_slot, values) != FALSE;
    g_afterSlot = values;
    return true;
}

void NTAPI FreeThreadValues(void* data) noexcept
{
    auto* const values = static_cast<CThreadValues*>(data);
    if (!values)
        return;
    for (std::uintptr_t each = 0; each < values->count; ++each)
        Free(values->values[each]);
    Free(values);
}

BOOL CALLBACK AllocateSlot(INIT_ONCE* /*once*/, void* /*parameter*/, void** /*context*/) noexcept
{
    g_slot = FlsAlloc(&FreeThreadValues);
    return g_slot != FLS_OUT_OF_INDEXES;
}

std::uintptr_t IndexOf(CThreadVariable& variable) noexcept
{
    std::uintptr_t index = variable.index.load(std::memory_order_acquire);
    if (index != 0)
        return index;
    AcquireSRWLockExclusive(&g_indexLock);
    index = variable.index.load(std::memory_order_relaxed);
    if (index == 0) {
        index = ++g_lastIndex;
        variable.index.store(index, std::memory_order_release);
    }
    ReleaseSRWLockExclusive(&g_indexLock);
    return index;
}

/// The calling thread's values, with room for `index`.
CThreadValues& ValuesWith(std::uintptr_t index) noexcept
{
    CThreadValues* const values = CurrentValues();
    if (values && values->count >= index)
        return *values;

    // Room for the variables known by now, so that a thread grows its table once or twice at most.
    AcquireSRWLockShared(&g_indexLock);
    const std::uintptr_t count = g_lastIndex > index ? g_lastIndex : index;
    ReleaseSRWLockShared(&g_indexLock);
    const std::uintptr_t had = values ? values->count : 0;
    constexpr std::uintptr_t kHeader = offsetof(CThreadValues, values);
    auto* const grown =
        static_cast<CThreadValues*>(Allocate(kHeader + count * sizeof(void*), alignof(CThreadValues)));
    grown->count = count;
    if (values)
        std::memcpy(grown->values, values->values, had * sizeof(void*));
    // Windows makes a thread's room for its slots on its first value. Should even that fail, the process ends
    // as it would have without this file.
    if (!StoreValues(grown))
        std::abort();
    if (values)
        Free(values);
    return *grown;
}

} // namespace

extern "C" {

void* __emutls_get_address(CThreadVariable* variable) noexcept // NOLINT(bugprone-reserved-identifier)
{
    if (!InitOnceExecuteOnce(&g_slotOnce, &AllocateSlot, nullptr, nullptr))
        std::abort();
    const std::uintptr_t index = IndexOf(*variable);
    void*& value = ValuesWith(index).values[index - 1];
    if (!value) {
        const std::uintptr_t alignment =
            variable->alignment > sizeof(void*) ? variable->alignment : sizeof(void*);
        value = Allocate(variable->size, alignment);
        if (variable->initial)
            std::memcpy(value, variable->initial, variable->size);
    }
    return value;
}

/// For a variable defined in several objects: the largest size and alignment win, and the initial value
/// only of a definition of that size.
void __emutls_register_common(CThreadVariable* variable, // NOLINT(bugprone-reserved-identifier)
                              std::uintptr_t size, std::uintptr_t alignment, const void* initial) noexcept
{
    if (variable->size < size) {
        variable->size = size;
        variable->initial = nullptr;
    }
    if (variable->alignment < alignment)
        variable->alignment = alignment;
    if (initial && size == variable->size)
        variable->initial = initial;
}

} // extern "C"

namespace {

// The DLL's imports of the two functions that take and give back an index come here, so that an unload can
// give back what the thread library kept, and so does its import of the one that keeps a handler.

using TlsAllocFunction = DWORD(WINAPI*)();
using TlsFreeFunction = BOOL(WINAPI*)(DWORD);
using AddHandlerFunction = PVOID(WINAPI*)(ULONG, PVECTORED_EXCEPTION_HANDLER);

constexpr std::size_t kTrackedIndexes = 8;
/// Each index taken, plus one: zero is a free entry. Constant, as the library may take one before any of the
/// DLL's own initialisation has run.
std::array<std::atomic<DWORD>, kTrackedIndexes> g_takenIndexes{};

/// Each handler that the DLL's code asks to keep through its import: a handler that the DLL must have for a
/// moment asks the system itself.
PVOID WINAPI RefuseHandler(ULONG /*first*/, PVECTORED_EXCEPTION_HANDLER /*handler*/) noexcept
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

DWORD WINAPI TakeIndex() noexcept
{
    const DWORD index = Com::Kernel32<TlsAllocFunction>("TlsAlloc")();
    if (index != TLS_OUT_OF_INDEXES) {
        for (auto& taken : g_takenIndexes) {
            DWORD none = 0;
            if (taken.compare_exchange_strong(none, index + 1))
                break;
        }
    }
    return index;
}

BOOL WINAPI GiveBackIndex(DWORD index) noexcept
{
    for (auto& taken : g_takenIndexes) {
        DWORD same = index + 1;
        if (taken.compare_exchange_strong(same, 0))
            break;
    }
    return Com::Kernel32<TlsFreeFunction>("TlsFree")(index);
}

void GiveBackEveryIndex() noexcept
{
    for (auto& taken : g_takenIndexes) {
        if (const DWORD index = taken.exchange(0); index != 0)
            Com::Kernel32<TlsFreeFunction>("TlsFree")(index - 1);
    }
}

} // namespace

// What the linker would otherwise take from the import library. The names are the compiler's for an import.
#ifdef _WIN64
extern "C" const TlsAllocFunction zvTlsAllocImport __asm__("__imp_TlsAlloc") = &TakeIndex;
extern "C" const TlsFreeFunction zvTlsFreeImport __asm__("__imp_TlsFree") = &GiveBackIndex;
extern "C" const AddHandlerFunction
    zvAddHandlerImport __asm__("__imp_AddVectoredExceptionHandler") = &RefuseHandler;
#else
extern "C" const TlsAllocFunction zvTlsAllocImport __asm__("__imp__TlsAlloc@0") = &TakeIndex;
extern "C" const TlsFreeFunction zvTlsFreeImport __asm__("__imp__TlsFree@4") = &GiveBackIndex;
extern "C" const AddHandlerFunction
    zvAddHandlerImport __asm__("__imp__AddVectoredExceptionHandler@8") = &RefuseHandler;
#endif

namespace {

/// Runs the run time's one-time initialisations of a local static and of a thrown exception while the DLL
/// loads, so that they give their record to the loading thread, which the unload below tidies: else the first
/// thread of the host's to do either would keep one that outlives the DLL.
struct CWarmUp
{
    struct CProbe
    {
        DWORD thread;
    };

    CWarmUp() noexcept
    {
        static const DWORD loadingThread = GetCurrentThreadId();
        try {
            throw CProbe{loadingThread};
        } catch (const CProbe&) {
        }
    }
} const g_warmUp;

void NTAPI OnUnload(void* module, DWORD reason, void* reserved) noexcept
{
    // A process that ends takes everything with it.
    if (reason != DLL_PROCESS_DETACH || reserved != nullptr)
        return;

    // Frees the values of every thread, through the callback.
    if (g_slot != FLS_OUT_OF_INDEXES) {
        g_slotFreed = true;
        // On unload nobody is left to be told of a failure.
        FlsFree(g_slot);
    }

    const auto* const base = static_cast<const BYTE*>(module);
    const auto* const headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const DWORD tls = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS].VirtualAddress;
    const auto* const directory = reinterpret_cast<const IMAGE_TLS_DIRECTORY*>(base + tls);
    for (auto* callback = reinterpret_cast<const PIMAGE_TLS_CALLBACK*>(directory->AddressOfCallBacks);
         *callback; ++callback) {
        if (*callback != &OnUnload)
            (*callback)(module, DLL_THREAD_DETACH, nullptr);
    }
    GiveBackEveryIndex();
}

} // namespace

// The callbacks run in the order of their sections' names, and the run time's own come after this one.
extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK zvOnUnload = &OnUnload;
