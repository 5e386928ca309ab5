#pragma once

#include "com/platform.h"
#include "message/bytes.h"
#include "zv_common/diagnostics/exceptions.h"

/// Takes the bytes from an array of bytes, or of VARIANTs that hold bytes. Reports its failures.
HRESULT ConvertVariantToVector(const VARIANT* variant, Orv::Bytes* bytes, IDLogInterface* log) noexcept;

template <class T>
class CVariantArray
{
public:
    HRESULT VariantToVector(const VARIANT* variant, Orv::Bytes* bytes) noexcept
    {
        return ConvertVariantToVector(variant, bytes, static_cast<T*>(this)->GetLogInterface());
    }

    /// The same, but throws.
    Orv::Bytes BytesOf(const VARIANT& variant, Orv::Location where = Orv::Location::current())
    {
        Orv::Bytes bytes;
        Orv::ThrowIfFailed(VariantToVector(&variant, &bytes), where);
        return bytes;
    }
};
