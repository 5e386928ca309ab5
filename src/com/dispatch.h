#pragma once

#include "com/lock.h"
#include "com/ptr.h"

namespace Com {

/// The registered type library, version 1.0, that describes this module's dual interfaces. Each module that
/// has any defines this.
const GUID& TypeLibraryId() noexcept;

/// The description of one interface, loaded when it is first needed.
class CTypeInfo
{
public:
    HRESULT Get(REFIID iid, CPtr<ITypeInfo>& info) noexcept;

private:
    CLocked<CPtr<ITypeInfo>> m_info;
};

/// The part of a CObject for one dual interface: late binding through the type library, and error
/// information.
template <class I>
class CDual : public I
{
public:
    using Interface = I;

    static bool HasErrorInfo(REFIID iid) noexcept { return iid == __uuidof(I); }

    STDMETHODIMP GetTypeInfoCount(UINT* count) noexcept override
    {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }

    STDMETHODIMP GetTypeInfo(UINT index, LCID /*locale*/, ITypeInfo** info) noexcept override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        return WithTypeInfo([&](ITypeInfo& loaded) { return loaded.QueryInterface(IID_PPV_ARGS(info)); });
    }

    STDMETHODIMP GetIDsOfNames(REFIID /*iid*/, LPOLESTR* names, UINT count, LCID /*locale*/,
                               DISPID* ids) noexcept override
    {
        return WithTypeInfo([&](ITypeInfo& info) { return info.GetIDsOfNames(names, count, ids); });
    }

    STDMETHODIMP Invoke(DISPID id, REFIID /*iid*/, LCID /*locale*/, WORD flags, DISPPARAMS* arguments,
                        VARIANT* result, EXCEPINFO* exception, UINT* badArgument) noexcept override
    {
        return WithTypeInfo([&](ITypeInfo& info) {
            const HRESULT done =
                info.Invoke(static_cast<I*>(this), id, flags, arguments, result, exception, badArgument);
            // A script's "Set object.Property = other" asks for a setter by reference, which the type library
            // does not know: every setter of ours that takes an object takes its pointer as a plain value.
            return done == DISP_E_MEMBERNOTFOUND && flags == DISPATCH_PROPERTYPUTREF
                       ? info.Invoke(static_cast<I*>(this), id, DISPATCH_PROPERTYPUT, arguments, result,
                                     exception, badArgument)
                       : done;
        });
    }

private:
    template <class Use>
    HRESULT WithTypeInfo(Use use) noexcept
    {
        CPtr<ITypeInfo> info;
        const HRESULT result = m_typeInfo.Get(__uuidof(I), info);
        return FAILED(result) ? result : use(*info);
    }

    // Per object, because a static one could only be released under the loader lock.
    CTypeInfo m_typeInfo;
};

/// The part of a CObject for an interface that derives from IDispatch but has no type information.
template <class I>
class CUntyped : public I
{
public:
    using Interface = I;

    STDMETHODIMP GetTypeInfoCount(UINT* /*count*/) noexcept override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override { return E_NOTIMPL; }

    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) noexcept override
    {
        return E_NOTIMPL;
    }
};

} // namespace Com
