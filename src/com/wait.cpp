#include "com/wait.h"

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

    DWORD index = WAIT_FAILED;
    const HRESULT result = CoWaitForMultipleHandles(all ? COWAIT_WAITALL : 0, milliseconds, count,
                                                    const_cast<HANDLE*>(handles.data()), &index);
    if (result == RPC_S_CALLPENDING)
        return WAIT_TIMEOUT;
    return SUCCEEDED(result) ? index : WAIT_FAILED;
}

} // namespace Com
