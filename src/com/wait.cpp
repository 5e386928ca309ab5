#include "com/wait.h"

#include <algorithm>

namespace Com {

bool IsInSingleThreadedApartment() noexcept
{
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) &&
           (type == APTTYPE_STA || type == APTTYPE_MAINSTA);
}

DWORD WaitDispatching(std::span<const HANDLE> handles, DWORD milliseconds, bool all) noexcept
{
    const auto count = static_cast<DWORD>(handles.size());
    // The multithreaded apartment waits as it always has.
    if (!IsInSingleThreadedApartment()) {
        return count == 1 ? WaitForSingleObject(handles[0], milliseconds)
                          : WaitForMultipleObjects(count, handles.data(), all, milliseconds);
    }

    // A wait for all of them at once would dispatch nothing until all are signalled, so they are waited for
    // one after another.
    if (all && count > 1) {
        const DWORD start = GetTickCount();
        for (const HANDLE handle : handles) {
            const DWORD spent = GetTickCount() - start;
            const DWORD left =
                milliseconds == INFINITE ? INFINITE : milliseconds - std::min(spent, milliseconds);
            if (const DWORD waited = WaitDispatching(handle, left); waited != WAIT_OBJECT_0)
                return waited;
        }
        return WAIT_OBJECT_0;
    }
    DWORD index = WAIT_FAILED;
    const HRESULT result =
        CoWaitForMultipleHandles(0, milliseconds, count, const_cast<HANDLE*>(handles.data()), &index);
    if (result == RPC_S_CALLPENDING)
        return WAIT_TIMEOUT;
    return SUCCEEDED(result) ? index : WAIT_FAILED;
}

} // namespace Com
