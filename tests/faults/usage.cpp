#include "faults/usage.h"

#include "com/handle.h"

#include <tlhelp32.h>

#include <algorithm>
#include <span>
#include <stdexcept>
#include <vector>

std::string CUsage::ToString() const
{
    return std::to_string(threads) + " threads, " + std::to_string(handles) + " handles, " +
           std::to_string(heapBytes) + " bytes of heap";
}

std::size_t CountThreads()
{
    const Com::CHandle snapshot = Com::OwnFile(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    std::size_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL found = Thread32First(snapshot.get(), &entry); found;
         found = Thread32Next(snapshot.get(), &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    return count;
}

std::size_t CountHandles()
{
    // Wine gives no count of a process's handles, but does list the system's.
    struct CEntry
    {
        ULONG process;
        BYTE type;
        BYTE flags;
        USHORT value;
        void* object;
        ULONG access;
    };
    using Query = LONG(WINAPI*)(int kind, void* information, ULONG size, ULONG* needed);
    constexpr int kSystemHandleInformation = 16;
    constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

    static const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    std::vector<ULONG_PTR> buffer(4096);
    for (;;) {
        ULONG needed = 0;
        const LONG status = query(kSystemHandleInformation, buffer.data(),
                                  static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR)), &needed);
        if (status == kInfoLengthMismatch) {
            buffer.resize(buffer.size() * 2 + needed / sizeof(ULONG_PTR));
            continue;
        }
        if (status != 0)
            throw std::runtime_error("The handles cannot be counted");
        break;
    }
    const ULONG count = *reinterpret_cast<const ULONG*>(buffer.data());
    const std::span entries(reinterpret_cast<const CEntry*>(buffer.data() + 1), count);
    return static_cast<std::size_t>(
        std::ranges::count(entries, static_cast<ULONG>(GetCurrentProcessId()), &CEntry::process));
}

std::size_t CountHeapBytes()
{
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr));
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    std::size_t bytes = 0;
    for (const HANDLE heap : heaps) {
        if (!HeapLock(heap))
            continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heap, &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0)
                bytes += entry.cbData;
        }
        HeapUnlock(heap);
    }
    return bytes;
}

CUsage MeasureUsage()
{
    return {CountThreads(), CountHandles(), CountHeapBytes()};
}
