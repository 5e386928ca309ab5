#pragma once

// The product has no hooks for tests. To shorten a wait or fail a system call, a test redirects one of its
// imports:
//
//     const auto patch = PATCH_IMPORT(dll.Get(), WaitForSingleObject, [&](HANDLE handle, DWORD milliseconds)
//     {
//         return WaitForSingleObject(handle, milliseconds == 180000 ? 0 : milliseconds);
//     });
//
// The hook runs on whichever thread of the DLL makes the call, and may still be running when the patch ends.

#include "com/lock.h"

#include <functional>
#include <memory>
#include <utility>

#define PATCH_IMPORT(module, function, ...) PatchImport(module, #function, &function, __VA_ARGS__)

/// Replaces an entry of a loaded module's import table for as long as it lives. Throws when there is none.
class CImportPatch
{
public:
    CImportPatch(HMODULE module, const char* function, void* replacement, std::function<void()> onEnd = {});
    CImportPatch(const CImportPatch&) = delete;
    CImportPatch& operator=(const CImportPatch&) = delete;
    ~CImportPatch();

private:
    void** m_slot;
    void* m_original;
    std::function<void()> m_onEnd;
};

/// Gives a hook that has state the address of a plain function.
template <class Function, class Hook, class Result, class... Arguments>
struct CImportThunk
{
    static Result WINAPI Stdcall(Arguments... arguments) { return Cdecl(arguments...); }

    static Result Cdecl(Arguments... arguments)
    {
        const std::shared_ptr<Hook> current = hook.Get();
        return current ? (*current)(arguments...) : original(arguments...);
    }

    static CImportPatch Install(HMODULE module, const char* name, Function function, Hook replacement,
                                Function thunk)
    {
        original = function;
        hook.Set(std::make_shared<Hook>(std::move(replacement)));
        return {module, name, reinterpret_cast<void*>(thunk), [] { hook.Set(nullptr); }};
    }

    static inline Com::CLocked<std::shared_ptr<Hook>> hook;
    static inline Function original = nullptr;
};

template <class Hook, class Result, class... Arguments>
CImportPatch PatchImport(HMODULE module, const char* name, Result(WINAPI* function)(Arguments...), Hook hook)
{
    using Thunk = CImportThunk<decltype(function), Hook, Result, Arguments...>;
    return Thunk::Install(module, name, function, std::move(hook), &Thunk::Stdcall);
}

#ifndef _WIN64
/// For the C library's functions.
template <class Hook, class Result, class... Arguments>
CImportPatch PatchImport(HMODULE module, const char* name, Result (*function)(Arguments...), Hook hook)
{
    using Thunk = CImportThunk<decltype(function), Hook, Result, Arguments...>;
    return Thunk::Install(module, name, function, std::move(hook), &Thunk::Cdecl);
}
#endif
