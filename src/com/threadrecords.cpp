// Linked into each DLL of the project, so that unloading one leaves nothing of its threads behind.
//
// The compiler's run time is built on a thread library that gives a thread a record of its own, an event and
// a second handle to the thread, once it runs a one-time initialisation: as the thread that loads the DLL
// does, to register the DLL's exception tables. The library frees a record when its thread ends, but not when
// the DLL is unloaded, so a host that loaded and unloaded the DLL lost two handles each time. Here, an unload
// first tells the run time that the unloading thread is leaving, as it would be told if the thread ended.

#include "com/platform.h"

namespace {

void NTAPI OnUnload(void* module, DWORD reason, void* reserved) noexcept
{
    // A process that ends takes everything with it.
    if (reason != DLL_PROCESS_DETACH || reserved != nullptr)
        return;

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
}

} // namespace

// The callbacks run in the order of their sections' names, and the run time's own come after this one.
extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK zvOnUnload = &OnUnload;
