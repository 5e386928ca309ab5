#pragma once

// Inside the DLL a failure is an exception; at its edge it is an HRESULT with error information.

#include "com/platform.h"
#include "texts/framework_codes.h"
#include "zv_common/diagnostics/log.h"

#include <exception>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

namespace Orv {

class CException : public std::exception
{
public:
    explicit CException(std::string text) noexcept : m_text(std::move(text)) {}

    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

/// A failure whose source has already set whatever error information it has.
class CHrException : public CException
{
public:
    CHrException(std::string location, HRESULT result) noexcept
        : CException(std::move(location)), m_result(result)
    {}

    HRESULT GetHResult() const noexcept { return m_result; }

private:
    HRESULT m_result;
};

/// A failure that the DLL's own code reported, with the text of its code, where it was decided. It passes
/// through every frame as it is; a caller that adds records of its own to a failed call's result tells the
/// two apart by it.
class CReportedFailure final : public CHrException
{
public:
    using CHrException::CHrException;
};

class CCoCreateException : public CHrException
{
public:
    CCoCreateException(std::string location, const CLSID* classId, HRESULT result) noexcept
        : CHrException(std::move(location), result), m_classId(classId)
    {}

    const CLSID* GetClassId() const noexcept { return m_classId; }

private:
    const CLSID* m_classId;
};

class CQueryInterfaceException : public CHrException
{
public:
    CQueryInterfaceException(std::string location, const IID* interfaceId, HRESULT result) noexcept
        : CHrException(std::move(location), result), m_interfaceId(interfaceId)
    {}

    const IID* GetInterfaceId() const noexcept { return m_interfaceId; }

private:
    const IID* m_interfaceId;
};

/// A failure that nobody has reported yet. HResultFromException does, with the text of its code.
class CHrUnhandledException : public CException
{
public:
    CHrUnhandledException(std::string location, HRESULT code) noexcept
        : CException(std::move(location)), m_code(code)
    {}

    HRESULT GetCode() const noexcept { return m_code; }

private:
    HRESULT m_code;
};

using Location = std::source_location;

std::string LocationText(Location where = Location::current());

/// For the result of a call that has reported its own failure.
void ThrowIfFailed(HRESULT result, Location where = Location::current());
/// For checks of arguments and state.
bool ThrowUnhandledIfFalse(bool condition, HRESULT code, Location where = Location::current());
bool ThrowIfFalse(bool condition, const char* text);

bool ThrowCoCreateIfFalse(bool condition, const CLSID& classId, HRESULT result = CO_E_CLASS_CREATE_FAILED,
                          Location where = Location::current());
void ThrowCoCreateIfFailed(HRESULT result, const CLSID& classId, Location where = Location::current());
bool ThrowQueryInterfaceIfFalse(bool condition, const IID& interfaceId, HRESULT result = E_NOINTERFACE,
                                Location where = Location::current());
void ThrowQueryInterfaceIfFailed(HRESULT result, const IID& interfaceId,
                                 Location where = Location::current());

// Both report the failure, unless that has been done, and give its code.
HRESULT HResultFromException(IDLogInterface* log, const std::exception& exception) noexcept;
HRESULT HResultFromUnknownException(IDLogInterface* log) noexcept;

/// The one of the two above that fits. Only for use inside a catch block.
HRESULT HResultFromCurrentException(IDLogInterface* log) noexcept;

/// Gives what `body` returns, `success` when it returns nothing, or the code of what it throws.
template <class Body>
HRESULT Attempt(IDLogInterface* log, Body&& body, HRESULT success = S_OK) noexcept
{
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            return success;
        } else {
            return body();
        }
    } catch (...) {
        return HResultFromCurrentException(log);
    }
}

} // namespace Orv

/// Throws a failure that is assigned to it, as a bare HRESULT.
class CThrowingHResult
{
public:
    CThrowingHResult& operator=(HRESULT result)
    {
        m_result = result;
        if (FAILED(result))
            throw result;
        return *this;
    }

    operator HRESULT() const noexcept { return m_result; }

private:
    HRESULT m_result = S_OK;
};
