#pragma once

#include "com/platform.h"

#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace Com {

/// Texts for the phone are in the calling thread's code page; logs and error texts pass CP_ACP.
std::string ToAnsi(std::wstring_view text, UINT codePage = CP_THREAD_ACP);
std::wstring ToWide(std::string_view text, UINT codePage = CP_THREAD_ACP);

/// All characters of a BSTR, zeros among them. A null BSTR is empty.
inline std::wstring_view View(BSTR text) noexcept
{
    return {text ? text : L"", SysStringLen(text)};
}

/// Owns a BSTR, which may be null.
class CBstr
{
public:
    CBstr() noexcept = default;

    explicit CBstr(std::wstring_view text)
        : m_text(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
    {
        if (!m_text)
            throw std::bad_alloc();
    }

    CBstr(CBstr&& other) noexcept : m_text(other.Detach()) {}

    CBstr& operator=(CBstr&& other) noexcept
    {
        std::swap(m_text, other.m_text);
        return *this;
    }

    ~CBstr() { SysFreeString(m_text); }

    BSTR Get() const noexcept { return m_text; }
    std::wstring ToString() const { return std::wstring(View(m_text)); }
    BSTR Detach() noexcept { return std::exchange(m_text, nullptr); }

    /// For an out argument. Frees what is held.
    BSTR* Put() noexcept
    {
        SysFreeString(Detach());
        return &m_text;
    }

private:
    BSTR m_text = nullptr;
};

} // namespace Com
