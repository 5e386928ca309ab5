#pragma once

#include <memory>
#include <stdexcept>
#include <utility>

/// Shared ownership with a plain count: all copies of one pointer must stay on one thread.
template <class T>
class counting_ptr
{
public:
    counting_ptr() noexcept = default;

    /// Takes ownership, also when it throws.
    explicit counting_ptr(T* pointee) : counting_ptr(std::unique_ptr<T>(pointee)) {}

    explicit counting_ptr(std::unique_ptr<T> pointee)
        : m_count(pointee ? new int(1) : nullptr), m_pointee(pointee.release())
    {}

    counting_ptr(const counting_ptr& other) noexcept : m_count(other.m_count), m_pointee(other.m_pointee)
    {
        if (m_count)
            ++*m_count;
    }

    counting_ptr(counting_ptr&& other) noexcept
        : m_count(std::exchange(other.m_count, nullptr)), m_pointee(std::exchange(other.m_pointee, nullptr))
    {}

    counting_ptr& operator=(counting_ptr other) noexcept
    {
        std::swap(m_count, other.m_count);
        std::swap(m_pointee, other.m_pointee);
        return *this;
    }

    ~counting_ptr()
    {
        if (m_count && --*m_count == 0)
            Destroy();
    }

    T& operator*() const
    {
        if (!m_pointee)
            throw std::logic_error("use of NULL counting_ptr");
        return *m_pointee;
    }

    T* operator->() const { return &**this; }

private:
    // Out of line, or GCC 12 takes the second of two releases for a use after free.
    [[gnu::noinline]] void Destroy() noexcept
    {
        delete m_count;
        delete m_pointee;
    }

    int* m_count = nullptr;
    T* m_pointee = nullptr;
};
