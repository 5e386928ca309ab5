#include "com/classfactory.h"

namespace Com {

HRESULT CClassFactory::Find(std::span<CClassFactory> objectMap, REFCLSID id, REFIID iid,
                            void** object) noexcept
{
    if (!object)
        return E_POINTER;

    *object = nullptr;
    for (CClassFactory& factory : objectMap) {
        if (factory.m_id == id)
            return factory.QueryInterface(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDMETHODIMP CClassFactory::QueryInterface(REFIID iid, void** object) noexcept
{
    return QueryOnly<IClassFactory>(this, iid, object);
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() noexcept
{
    LockModule();
    return 2;
}

STDMETHODIMP_(ULONG) CClassFactory::Release() noexcept
{
    UnlockModule();
    return 1;
}

STDMETHODIMP CClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) noexcept
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    return outer ? CLASS_E_NOAGGREGATION : m_create(iid, object);
}

STDMETHODIMP CClassFactory::LockServer(BOOL lock) noexcept
{
    if (lock)
        LockModule();
    else
        UnlockModule();
    return S_OK;
}

} // namespace Com
