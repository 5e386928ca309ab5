#include "support/importpatch.h"

#include <stdexcept>
#include <string>

namespace {

template <class T>
T* At(HMODULE module, ULONG_PTR offset)
{
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + offset);
}

void** FindSlot(HMODULE module, const std::string& function)
{
    const auto* const headers = At<IMAGE_NT_HEADERS>(module, At<IMAGE_DOS_HEADER>(module, 0)->e_lfanew);
    const DWORD imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (const auto* library = At<IMAGE_IMPORT_DESCRIPTOR>(module, imports); library->Name != 0; ++library) {
        void** slot = At<void*>(module, library->FirstThunk);
        for (const auto* name = At<ULONG_PTR>(module, library->OriginalFirstThunk); *name != 0;
             ++name, ++slot) {
            // A name follows a hint of two bytes.
            if (!IMAGE_SNAP_BY_ORDINAL(*name) && function == At<char>(module, *name + sizeof(WORD)))
                return slot;
        }
    }
    throw std::runtime_error("The module does not import " + function);
}

void* Replace(void** slot, void* function)
{
    DWORD protection = 0;
    VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection);
    void* const earlier = InterlockedExchangePointer(slot, function);
    VirtualProtect(slot, sizeof(*slot), protection, &protection);
    return earlier;
}

} // namespace

CImportPatch::CImportPatch(HMODULE module, const char* function, void* replacement,
                           std::function<void()> onEnd)
    : m_slot(FindSlot(module, function)), m_original(Replace(m_slot, replacement)), m_onEnd(std::move(onEnd))
{}

CImportPatch::~CImportPatch()
{
    Replace(m_slot, m_original);
    if (m_onEnd)
        m_onEnd();
}
