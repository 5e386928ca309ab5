#pragma once

#include "com/object.h"

#include <span>

namespace Com {

/// The class object of one creatable class: an entry of a module's object map. It lives as long as the
/// module, and each reference that a client holds keeps the module loaded.
class CClassFactory final : public IClassFactory
{
public:
    template <class T>
    static constexpr CClassFactory For(const CLSID& id) noexcept
    {
        return {id, [](REFIID iid, void** object) noexcept {
                    const CPtr<T> created = TryMake<T>();
                    return created ? created->QueryInterface(iid, object) : E_OUTOFMEMORY;
                }};
    }

    /// The work of DllGetClassObject.
    static HRESULT Find(std::span<CClassFactory> objectMap, REFCLSID id, REFIID iid, void** object) noexcept;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) noexcept override;
    STDMETHODIMP_(ULONG) AddRef() noexcept override;
    STDMETHODIMP_(ULONG) Release() noexcept override;

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) noexcept override;
    STDMETHODIMP LockServer(BOOL lock) noexcept override;

private:
    using Creator = HRESULT (*)(REFIID, void**) noexcept;

    constexpr CClassFactory(const CLSID& id, Creator create) noexcept : m_id(id), m_create(create) {}

    const CLSID& m_id;
    Creator m_create;
};

} // namespace Com
