#pragma once

#include "com/platform.h"

#include <concepts>
#include <cstddef>
#include <utility>

namespace Com {

/// Owns one reference to a COM object.
template <class T>
class CPtr
{
public:
    CPtr() noexcept = default;
    CPtr(std::nullptr_t) noexcept {}

    /// Takes a reference of its own.
    explicit CPtr(T* object) noexcept : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }

    CPtr(const CPtr& other) noexcept : CPtr(other.m_object) {}
    CPtr(CPtr&& other) noexcept : m_object(other.Detach()) {}

    template <std::derived_from<T> U>
    CPtr(const CPtr<U>& other) noexcept : CPtr(other.Get())
    {}

    CPtr& operator=(CPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    ~CPtr() { Reset(); }

    void Reset() noexcept
    {
        if (T* const object = Detach())
            object->Release();
    }

    T* Get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

    /// For an out argument. Releases what is held.
    T** Put() noexcept
    {
        Reset();
        return &m_object;
    }

    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

    /// Hands the reference to the caller.
    T* Detach() noexcept { return std::exchange(m_object, nullptr); }
    /// Gives the caller a reference of its own.
    T* Copy() const noexcept { return CPtr(*this).Detach(); }

    /// Null when there is no object, or it lacks the interface.
    template <class I>
    CPtr<I> As() const noexcept
    {
        CPtr<I> result;
        if (m_object && m_object->QueryInterface(__uuidof(I), result.PutVoid()) != S_OK)
            result.Detach();
        return result;
    }

private:
    T* m_object = nullptr;
};

} // namespace Com
