#pragma once

#include "com/lock.h"
#include "com/object.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>

namespace Com {

/// Any of the IEnumXxx interfaces, over a fixed number of items.
template <class I, class Item>
class CEnumerator : public CObject<I>
{
public:
    /// Gives the item at an index, owned by the caller, and keeps alive whatever it takes the items from.
    using Getter = std::function<Item(std::size_t)>;

    static HRESULT Create(std::size_t size, const auto& getter, I** enumerator,
                          std::size_t position = 0) noexcept
    {
        if (!enumerator)
            return E_POINTER;
        *enumerator = nullptr;
        try {
            *enumerator = Make<CEnumerator>(size, getter, position).Detach();
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    CEnumerator(std::size_t size, Getter getter, std::size_t position)
        : m_size(size), m_getter(std::move(getter)), m_position(position)
    {}

    STDMETHODIMP Next(ULONG count, Item* items, ULONG* fetched) noexcept override
    {
        if (!items || (!fetched && count != 1))
            return E_POINTER;

        const Orv::CScopedLock lock(m_lock);
        ULONG done = 0;
        while (done < count && m_position < m_size)
            items[done++] = m_getter(m_position++);
        if (fetched)
            *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }

    STDMETHODIMP Skip(ULONG count) noexcept override
    {
        const Orv::CScopedLock lock(m_lock);
        const std::size_t skipped = std::min<std::size_t>(count, m_size - m_position);
        m_position += skipped;
        return skipped == count ? S_OK : S_FALSE;
    }

    STDMETHODIMP Reset() noexcept override
    {
        const Orv::CScopedLock lock(m_lock);
        m_position = 0;
        return S_OK;
    }

    STDMETHODIMP Clone(I** enumerator) noexcept override
    {
        const Orv::CScopedLock lock(m_lock);
        return Create(m_size, m_getter, enumerator, m_position);
    }

private:
    const std::size_t m_size;
    const Getter m_getter;
    CCriticalSection m_lock;
    std::size_t m_position GUARDED_BY(m_lock);
};

} // namespace Com
