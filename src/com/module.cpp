/*
 * Finds the module's own handle and folder, and counts the locks that keep it loaded.
 */
#include "com/module.h"

#include <atomic>

// The linker puts this symbol at the start of the image.
extern "C" IMAGE_DOS_HEADER __ImageBase; // NOLINT(bugprone-reserved-identifier)

namespace Com {
namespace {

constinit std::atomic<long> g_lockCount = 0;

} // namespace

HMODULE ThisModule() noexcept
{
    return reinterpret_cast<HMODULE>(&__ImageBase);
}

std::wstring ModuleDirectory()
{
    std::wstring path(MAX_PATH, 0);
    for (;;) {
        const DWORD length = GetModuleFileNameW(ThisModule(), path.data(), static_cast<DWORD>(path.size()));
        // On failure the length is 0, rfind finds no backslash, and npos + 1 wraps to 0, which
        // gives the empty result.
        if (length < path.size())
            return path.substr(0, path.rfind(L'\\', length) + 1);
        // A length equal to the size means a truncated path, so 260 characters become 520.
        path.resize(2 * path.size());
    }
}

void LockModule() noexcept
{
    ++g_lockCount;
}

void UnlockModule() noexcept
{
    --g_lockCount;
}

bool IsModuleLocked() noexcept
{
    return g_lockCount != 0;
}

} // namespace Com
