#pragma once

// How one object makes another. A child that is given its parent's access object is connected to the same
// host before anyone else sees it; value objects are given none.

#include "com/object.h"
#include "zv_common/diagnostics/errorreport.h"
#include "zv_common/diagnostics/exceptions.h"

#include "idl/zv_host.h"

/// The steps that every form below shares. `child` is set only on success.
template <class T>
HRESULT MakeFeatureObject(Com::CPtr<T>& child, ISubsystemAccess* access) noexcept
{
    Com::CPtr<T> created = Com::TryMake<T>();
    if (!created)
        return E_OUTOFMEMORY;

    if (access) {
        const auto target = created.template As<ISetSubsystemAccess>();
        const HRESULT result =
            target ? target->SetSubsystemAccess(access) : Orv::ReportError(ZV_E_NO_SET_SUBSYSTEM_ACCESS);
        if (FAILED(result))
            return result;
    }
    child = std::move(created);
    return S_OK;
}

/// Hands out the child in `cache`, and first makes it when there is none. A failure leaves the cache empty.
/// Takes no lock: that is the parent's to do.
template <class T, class I>
HRESULT GetOrCreateFeatureObject(I** out, Com::CPtr<I>& cache, ISubsystemAccess* access) noexcept
{
    if (!out)
        return E_POINTER;

    if (!cache) {
        Com::CPtr<T> child;
        if (const HRESULT result = MakeFeatureObject(child, access); FAILED(result))
            return result;
        cache = child;
    }
    *out = cache.Copy();
    return S_OK;
}

template <class T, class I>
HRESULT GetFeatureObject(I** out, Com::CPtr<I>& cache, ISubsystemAccess* access) noexcept
{
    return GetOrCreateFeatureObject<T>(out, cache, access);
}

/// Hands out a new child.
template <class T, class I>
HRESULT CreateFeatureObject(I** out, ISubsystemAccess* access) noexcept
{
    Com::CPtr<I> cache;
    return GetFeatureObject<T>(out, cache, access);
}

/// A new child, for a parent that sets it up before handing it out. Throws.
template <class T>
Com::CPtr<T> CreateFeatureObject(ISubsystemAccess* access, Orv::Location where = Orv::Location::current())
{
    Com::CPtr<T> child;
    Orv::ThrowIfFailed(MakeFeatureObject(child, access), where);
    return child;
}
