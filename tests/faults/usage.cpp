/*
 * Counts what the current process holds of threads, handles and heap, and puts its handles and
 * threads into words that two moments can be compared by. Handles are found by trying each value
 * the process's handle table has room for; counting and describing both start from that list.
 * Threads come from a snapshot of the whole system, filtered by process id. Descriptions are plain
 * strings, so what is new between two moments is a difference of sorted lists of text. Apart from
 * the looked-up ntdll functions, nothing is kept between calls: a caller holds the earlier result
 * itself.
 */
#include "faults/usage.h"

#include "com/handle.h"
#include "com/text.h"
#include "support/heapbytes.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>
#include <vector>

std::string CUsage::ToString() const
{
    return std::to_string(threads) + " threads, " + std::to_string(handles) + " handles, " +
           std::to_string(heapBytes) + " bytes of heap";
}

std::size_t CountThreads()
{
    // A thread snapshot covers the whole system whatever process id is passed, hence the
    // comparison of owners below.
    const Com::CHandle snapshot = Com::OwnFile(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    std::size_t count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is set beforehand, and the count would then be 0.
    entry.dwSize = sizeof(entry);
    for (BOOL found = Thread32First(snapshot.get(), &entry); found;
         found = Thread32Next(snapshot.get(), &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    return count;
}

namespace {

/// The size of this process's handle table, which Wine reports as the process's count of handles: every
/// handle's index lies below it.
ULONG HandleTableSize()
{
    using Query = LONG(WINAPI*)(int kind, void* information, ULONG size, ULONG* needed);
    constexpr int kSystemProcessInformation = 5;
    constexpr auto kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

    static const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    // Elements of pointer size keep the buffer aligned for the structures read from it.
    std::vector<ULONG_PTR> buffer(16384);
    for (LONG status = kInfoLengthMismatch; status != 0;) {
        ULONG needed = 0;
        status = query(kSystemProcessInformation, buffer.data(),
                       static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR)), &needed);
        // The needed size may be outdated by the next call, as processes start meanwhile, so the
        // buffer also doubles. With 4-byte elements and 200000 bytes needed, 16384 elements become
        // 32768 + 50000 = 82768.
        if (status == kInfoLengthMismatch)
            buffer.resize(buffer.size() * 2 + needed / sizeof(ULONG_PTR));
        else if (status != 0)
            throw std::runtime_error("The processes cannot be listed");
    }
    const auto* bytes = reinterpret_cast<const BYTE*>(buffer.data());
    for (;;) {
        const auto* const process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(bytes);
        if (reinterpret_cast<ULONG_PTR>(process->UniqueProcessId) == GetCurrentProcessId())
            return process->HandleCount;
        if (process->NextEntryOffset == 0)
            throw std::runtime_error("This process is not among the system's");
        // The offset counts from the current entry, not from the start of the buffer; 0 marks the
        // last entry.
        bytes += process->NextEntryOffset;
    }
}

/// This process's handles, found by asking after each value that its table can hold. Not from the system's
/// list of every process's handles: Wine's server crashes listing them while a process of the same prefix
/// starts, since a table that holds no handle yet is walked past its end, and every program of the prefix
/// then waits for the server forever.
std::vector<HANDLE> ListHandles()
{
    // A handle's value is four times one more than its index.
    constexpr ULONG_PTR kValueStep = 4;
    std::vector<HANDLE> own;
    const ULONG size = HandleTableSize();
    // The upper bound is included because index 0 has value 4: a size of 3 gives 4, 8 and 12.
    for (ULONG_PTR value = kValueStep; value <= size * kValueStep; value += kValueStep) {
        DWORD flags = 0;
        const auto handle = reinterpret_cast<HANDLE>(value);
        // The call fails for a value that is not an open handle, which is the whole test; the
        // flags go unused. The values listed are borrowed, so nobody may close them through this
        // list.
        if (GetHandleInformation(handle, &flags))
            own.push_back(handle);
    }
    return own;
}

/// Whether a thread runs, and the module that it started in.
std::string DescribeThread(HANDLE thread)
{
    using ThreadQuery = LONG(WINAPI*)(HANDLE thread, int kind, void* information, ULONG size, ULONG* needed);
    constexpr int kStartAddress = 9;
    static const auto threadQuery = reinterpret_cast<ThreadQuery>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    void* start = nullptr;
    // An empty text lets the callers append the result unchecked: the thread is then described
    // without state or origin.
    if (threadQuery(thread, kStartAddress, &start, sizeof(start), nullptr) != 0)
        return {};
    std::string text;
    HMODULE module = nullptr;
    std::array<wchar_t, MAX_PATH> path{};
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    text += code == STILL_ACTIVE ? ", running" : ", ended";
    // The start address stands in for a module name. Leaving the reference count unchanged
    // matters: otherwise each description would keep the module loaded.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(start), &module) &&
        GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())) != 0) {
        // A module's handle is its base address. A start of 0x10001234 in a module at 0x10000000
        // gives 4660, in decimal.
        const auto offset = reinterpret_cast<ULONG_PTR>(start) - reinterpret_cast<ULONG_PTR>(module);
        text += ", from " + Com::ToAnsi(path.data()) + " + " + std::to_string(offset);
    } else {
        text += ", from a module that is gone";
    }
    return text;
}

/// What the system calls an object: its type, and its name where it has one.
std::string Describe(HANDLE handle)
{
    using Query = LONG(WINAPI*)(HANDLE handle, int kind, void* information, ULONG size, ULONG* needed);
    constexpr int kNameInformation = 1;
    constexpr int kTypeInformation = 2;
    static const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));

    std::string text = std::to_string(reinterpret_cast<ULONG_PTR>(handle));
    std::string type;
    // The type comes first, so that the text reads value, type, name. A query that fails, also for
    // want of room, leaves out just its own part.
    for (const int kind : {kTypeInformation, kNameInformation}) {
        std::vector<ULONG_PTR> buffer(512);
        ULONG needed = 0;
        if (query(handle, kind, buffer.data(), static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR)),
                  &needed) != 0)
            continue;
        // Both kinds of answer begin with a UNICODE_STRING, whose characters lie in the same
        // buffer.
        const auto* const name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
        // The length is in bytes: 12 for the six characters of "Thread".
        const std::string said = Com::ToAnsi(std::wstring_view(name->Buffer, name->Length / sizeof(wchar_t)));
        if (kind == kTypeInformation)
            type = said;
        // An object without a name adds nothing.
        if (!said.empty())
            text += ' ' + said;
    }
    if (type == "Thread")
        text += DescribeThread(handle);
    return text;
}

} // namespace

std::size_t CountHandles()
{
    return ListHandles().size();
}

std::vector<std::string> DescribeHandles()
{
    std::vector<std::string> handles;
    for (const HANDLE handle : ListHandles())
        handles.push_back(Describe(handle));
    return handles;
}

std::vector<std::string> DescribeThreads()
{
    const Com::CHandle snapshot = Com::OwnFile(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    std::vector<std::string> threads;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL found = Thread32First(snapshot.get(), &entry); found;
         found = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId())
            continue;
        // A thread may end between the snapshot and this call; it is still listed, as not open.
        const Com::CHandle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID));
        threads.push_back("thread " + std::to_string(entry.th32ThreadID) +
                          (thread ? DescribeThread(thread.get()) : std::string(", not open")));
    }
    return threads;
}

// Both lists are copies, sorted here because set_difference requires it. Duplicates count: {a, a,
// b} against {a} gives {a, b}.
std::vector<std::string> Added(std::vector<std::string> earlier, std::vector<std::string> now)
{
    std::ranges::sort(now);
    std::ranges::sort(earlier);
    std::vector<std::string> added;
    std::ranges::set_difference(now, earlier, std::back_inserter(added));
    return added;
}

std::vector<std::string> NewHandles(std::vector<std::string> earlier)
{
    // Whole texts are compared, so a handle held all along also shows up if its thread went from
    // running to ended.
    return Added(std::move(earlier), DescribeHandles());
}

CUsage MeasureUsage()
{
    // Braces evaluate from left to right, so the list of handles is freed again before the heap is
    // measured.
    return {CountThreads(), CountHandles(), HeapBytes()};
}
