#pragma once

#include "com/ptr.h"
#include "com/text.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace Com {

/// Owns a VARIANT, and can stand in an array of them.
class CVariant : public VARIANT
{
public:
    CVariant() noexcept : VARIANT{} {}
    explicit CVariant(long value) noexcept : CVariant(VT_I4, kEmpty) { lVal = value; }
    explicit CVariant(int value) noexcept : CVariant(long{value}) {}
    explicit CVariant(double value) noexcept : CVariant(VT_R8, kEmpty) { dblVal = value; }
    explicit CVariant(CBstr text) noexcept : CVariant(VT_BSTR, kEmpty) { bstrVal = text.Detach(); }
    explicit CVariant(std::wstring_view text) : CVariant(CBstr(text)) {}

    explicit CVariant(IDispatch* object) noexcept : CVariant(VT_DISPATCH, kEmpty)
    {
        pdispVal = CPtr<IDispatch>(object).Detach();
    }

    /// A one-dimensional array of bytes.
    explicit CVariant(std::span<const std::uint8_t> bytes);

    CVariant(CVariant&& other) noexcept : VARIANT(other.Detach()) {}
    CVariant& operator=(CVariant&&) = delete;
    // A destructor has nowhere to tell of a VARIANT that would not clear.
    ~CVariant() { VariantClear(this); }

    VARIANT Detach() noexcept { return std::exchange<VARIANT>(*this, VARIANT{}); }

private:
    enum ETag : bool { kEmpty };
    CVariant(VARTYPE type, ETag /*tag*/) noexcept : VARIANT{} { vt = type; }
};

static_assert(sizeof(CVariant) == sizeof(VARIANT));

} // namespace Com
