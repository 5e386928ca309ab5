#pragma once

// Owners of what Windows hands out.

#include "com/platform.h"

#include <memory>
#include <stdexcept>

namespace Com {

/// Runs in destructors, where a failure has nowhere to go; and it fails only for what is not open.
struct CCloser
{
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
    void operator()(HMODULE library) const noexcept { FreeLibrary(library); }
    void operator()(HKEY key) const noexcept { RegCloseKey(key); }
    void operator()(SAFEARRAY* array) const noexcept { SafeArrayDestroy(array); }
};

using CHandle = std::unique_ptr<void, CCloser>;
using CLibrary = std::unique_ptr<HINSTANCE__, CCloser>;
using CRegistryKey = std::unique_ptr<HKEY__, CCloser>;
using CSafeArray = std::unique_ptr<SAFEARRAY, CCloser>;

/// Takes what CreateFile returned, which tells of failure with a value other than null.
inline CHandle OwnFile(HANDLE file) noexcept
{
    return CHandle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

/// An unnamed event, at first not signalled.
class CEvent
{
public:
    enum EReset : bool { kAutoReset, kManualReset };

    explicit CEvent(EReset reset = kAutoReset) : m_handle(CreateEventW(nullptr, reset, FALSE, nullptr))
    {
        if (!m_handle)
            throw std::runtime_error("Unable to create event");
    }

    // On an event that is open, as this one is while it lives, neither fails.
    void Set() const noexcept { SetEvent(Get()); }
    void Reset() const noexcept { ResetEvent(Get()); }
    /// Gives the result of WaitForSingleObject.
    DWORD Wait(DWORD milliseconds) const noexcept { return WaitForSingleObject(Get(), milliseconds); }
    HANDLE Get() const noexcept { return m_handle.get(); }

private:
    CHandle m_handle;
};

/// Keeps the calling thread in a COM apartment.
class CApartment
{
public:
    explicit CApartment(DWORD model = COINIT_MULTITHREADED) noexcept
        : m_joined(SUCCEEDED(CoInitializeEx(nullptr, model)))
    {}
    CApartment(const CApartment&) = delete;
    CApartment& operator=(const CApartment&) = delete;

    ~CApartment()
    {
        if (m_joined)
            CoUninitialize();
    }

private:
    bool m_joined;
};

} // namespace Com
