#include "feature_shared/valueobject.h"

HRESULT CValueObject::GetNumber(const char* method, const CNumberProperty& property, long* value,
                                Orv::Location where) noexcept
{
    return GuardedMethod(method, [&] {
        Orv::ThrowUnhandledIfFalse(value != nullptr, NullPointerCode(), where);
        *value = property.value;
    });
}

HRESULT CValueObject::PutNumber(const char* method, CNumberProperty& property, long value,
                                Orv::Location where) noexcept
{
    return GuardedMethod(method, [&] {
        if (property.check)
            Orv::ThrowIfFailed(OwnCode(property.check(value)), where);
        if (property.label)
            Log(property.label, value);
        property.value = value;
    });
}
