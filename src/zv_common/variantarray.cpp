#include "zv_common/variantarray.h"

#include "com/variant.h"

namespace {

struct CBounds
{
    explicit CBounds(SAFEARRAY* array)
    {
        CThrowingHResult result;
        result = SafeArrayGetLBound(array, 1, &lower);
        result = SafeArrayGetUBound(array, 1, &upper);
    }

    std::size_t Count() const
    {
        return upper < lower ? 0 : static_cast<std::size_t>(std::int64_t{upper} - lower + 1);
    }

    LONG lower = 0;
    LONG upper = 0;
};

void CopyVariants(SAFEARRAY* array, Orv::Bytes& bytes)
{
    // SafeArrayGetElement would read one index for each dimension.
    Orv::ThrowUnhandledIfFalse(SafeArrayGetDim(array) <= 1, ZV_E_VARIANT_DIMENSIONS);
    const CBounds bounds(array);
    bytes.clear();

    const auto elementAt = [&](std::size_t offset) {
        Com::CVariant element;
        LONG index = bounds.lower + static_cast<LONG>(offset);
        CThrowingHResult() = SafeArrayGetElement(array, &index, &element);
        return element;
    };
    Orv::ThrowUnhandledIfFalse((elementAt(0).vt & VT_TYPEMASK) == VT_UI1, ZV_E_VARIANT_ELEMENT_TYPE);
    for (std::size_t i = 0; i < bounds.Count(); ++i)
        bytes.push_back(elementAt(i).bVal);
}

void CopyBytes(SAFEARRAY* array, Orv::Bytes& bytes)
{
    Orv::ThrowUnhandledIfFalse(SafeArrayGetDim(array) == 1, ZV_E_VARIANT_DIMENSIONS);
    Orv::ThrowUnhandledIfFalse(SafeArrayGetElemsize(array) == 1, ZV_E_VARIANT_ELEMENT_TYPE);
    const auto* const data = static_cast<const std::uint8_t*>(array->pvData);
    bytes.assign(data, data + CBounds(array).Count());
}

} // namespace

HRESULT ConvertVariantToVector(const VARIANT* variant, Orv::Bytes* bytes, IDLogInterface* log) noexcept
{
    return Orv::Attempt(log, [&] {
        // Only a reference needs the copy, which follows it.
        Com::CVariant copy;
        if (variant->vt & VT_BYREF) {
            CThrowingHResult() = VariantCopyInd(&copy, const_cast<VARIANT*>(variant));
            variant = &copy;
        }

        const int type = variant->vt & VT_TYPEMASK;
        Orv::ThrowUnhandledIfFalse(type != VT_EMPTY, ZV_E_VARIANT_EMPTY);
        Orv::ThrowUnhandledIfFalse((variant->vt & VT_ARRAY) != 0, ZV_E_VARIANT_NO_ARRAY);
        Orv::ThrowUnhandledIfFalse(type == VT_VARIANT || type == VT_UI1, ZV_E_VARIANT_ELEMENT_TYPE);
        if (type == VT_VARIANT)
            CopyVariants(variant->parray, *bytes);
        else
            CopyBytes(variant->parray, *bytes);
    });
}
