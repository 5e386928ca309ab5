#include "com/variant.h"

#include <algorithm>
#include <new>

namespace Com {

CVariant::CVariant(std::span<const std::uint8_t> bytes) : CVariant()
{
    parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!parray)
        throw std::bad_alloc();
    vt = VT_ARRAY | VT_UI1;
    std::ranges::copy(bytes, static_cast<std::uint8_t*>(parray->pvData));
}

} // namespace Com
