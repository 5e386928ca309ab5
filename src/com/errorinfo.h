#pragma once

// The calling thread's COM error information.

#include "com/ptr.h"

#include <string>

namespace Com {

/// False, with nothing changed, when it cannot be done. A caller that fails with its code all the same may
/// drop this: the information only adds a text to the code.
bool SetError(const std::wstring& description, const std::wstring& source = {}) noexcept;

inline void ClearError() noexcept
{
    // Its result tells nothing that a caller could mend.
    SetErrorInfo(0, nullptr);
}

/// Takes the error information from the thread. Empty when there is none.
std::wstring TakeErrorDescription();

/// Shields the thread's error information from a clean-up, so that the caller gets the text that belongs to
/// the first failure.
class CPreservedError
{
public:
    // S_FALSE, for no information, leaves the pointer null, and null is then what is put back.
    CPreservedError() noexcept { GetErrorInfo(0, m_error.Put()); }
    CPreservedError(const CPreservedError&) = delete;
    CPreservedError& operator=(const CPreservedError&) = delete;
    // A destructor has nowhere to tell that the information could not go back.
    ~CPreservedError() { SetErrorInfo(0, m_error.Get()); }

private:
    CPtr<IErrorInfo> m_error;
};

} // namespace Com
