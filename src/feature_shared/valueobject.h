#pragma once

#include "zv_common/diagnosticlogclient.h"
#include "zv_common/errorhandler.h"

#include <atomic>
#include <string>

/// What a number holds until it is set, unless it has a default.
inline constexpr long kNotSet = -1;

/// One row of a value object's table of numbers.
struct CNumberProperty
{
    std::atomic<long> value;
    HRESULT (*check)(long) = nullptr; ///< Null accepts every value.
    const char* label = nullptr;      ///< Of the log line for a new value, if there is one.
};

/// The part of a COM class that only holds checked values and never sees the host. Any thread may call.
class CValueObject : public CDiagnosticLogClientLite, public CErrorHandler<CValueObject>
{
public:
    /// Its methods only check and store values: none waits or fires an event.
    static constexpr bool kLetsNoClientIn = true;

protected:
    ~CValueObject() = default;

    HRESULT GetNumber(const char* method, const CNumberProperty& property, long* value,
                      Orv::Location where = Orv::Location::current()) noexcept;
    /// A refused value leaves the old one, and gives a bare code.
    HRESULT PutNumber(const char* method, CNumberProperty& property, long value,
                      Orv::Location where = Orv::Location::current()) noexcept;

    /// Guarded, with the class's name before the method's in the trace.
    template <class Body>
    HRESULT GuardedMethod(const char* method, Body&& body) noexcept
    {
        return Guarded([&] { return Guarded((std::string(ClassName()) + "::" + method).c_str(), body); });
    }

private:
    virtual const char* ClassName() const noexcept = 0;
    /// What a number's getter reports when it has no place for the value.
    virtual HRESULT NullPointerCode() const noexcept = 0;
    /// For a class that shares a check with another, but has a code of its own for it.
    virtual HRESULT OwnCode(HRESULT checkResult) const noexcept { return checkResult; }
};

/// The two COM methods of a CValueObject's number.
#define ZV_NUMBER_PROPERTY(Name, property)                                                                   \
    STDMETHODIMP get_##Name(long* value) override                                                            \
    {                                                                                                        \
        return GetNumber("get_" #Name, property, value);                                                     \
    }                                                                                                        \
    STDMETHODIMP put_##Name(long value) override                                                             \
    {                                                                                                        \
        return PutNumber("put_" #Name, property, value);                                                     \
    }
