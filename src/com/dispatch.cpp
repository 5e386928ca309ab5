#include "com/dispatch.h"

namespace Com {

HRESULT CTypeInfo::Get(REFIID iid, CPtr<ITypeInfo>& info) noexcept
{
    info = m_info.Get();
    if (info)
        return S_OK;

    CPtr<ITypeLib> library;
    HRESULT result = LoadRegTypeLib(TypeLibraryId(), 1, 0, LOCALE_NEUTRAL, library.Put());
    if (SUCCEEDED(result))
        result = library->GetTypeInfoOfGuid(iid, info.Put());
    if (SUCCEEDED(result))
        m_info.Set(info);
    return result;
}

} // namespace Com
