#include "com/object.h"

#include "com/errorinfo.h"
#include "com/handle.h"

namespace Com {
namespace {

constexpr DWORD kEventWaitMs = 3000;
/// Far from zero, so that references taken and dropped during the final release do not start another.
constexpr ULONG kWhileDestroyed = 0x40000000;

} // namespace

bool CLifetime::TryAddReference() noexcept
{
    ULONG count = m_references.load();
    do {
        if (count == 0)
            return false;
    } while (!m_references.compare_exchange_weak(count, count + 1));
    return true;
}

ULONG CLifetime::ReleaseReference() noexcept
{
    const ULONG left = --m_references;
    if (left != 0)
        return left;

    m_references = kWhileDestroyed;
    // The final release joins the object's threads, which it cannot do from inside an event, nor safely
    // while a client holds one of them up in its event handler.
    if (EndEvents(kEventWaitMs))
        Destroy();
    else
        DestroyOnAnotherThread();
    return 0;
}

void CLifetime::Destroy() noexcept
{
    // Objects are often released between a failed call and the reading of its text.
    const CPreservedError callersError;
    FinalRelease();
    delete this;
}

void CLifetime::DestroyOnAnotherThread() noexcept
{
    // The thread outlives the object's module lock, so it holds the DLL itself. Should it not start, the
    // object is left alive: a leak is the one safe way out.
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(ThisModule()),
                           &module))
        CHandle(CreateThread(nullptr, 0, &DestroyingThread, this, 0, nullptr)).reset();
}

DWORD WINAPI CLifetime::DestroyingThread(void* object) noexcept
{
    {
        const CApartment apartment;
        auto* const lifetime = static_cast<CLifetime*>(object);
        // Without a limit every worker ends, so its answer is always yes.
        lifetime->EndEvents(INFINITE);
        lifetime->Destroy();
    }
    FreeLibraryAndExitThread(ThisModule(), 0);
}

} // namespace Com
