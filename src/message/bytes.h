#pragma once

#include "message/counting_ptr.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Orv {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using BytesPtr = counting_ptr<Bytes>;

struct CByteRange
{
    std::size_t offset = 0;
    std::size_t size = 0;
};

inline BytesPtr Share(Bytes bytes)
{
    return BytesPtr(std::make_unique<Bytes>(std::move(bytes)));
}

/// The checked way to take part of what the phone sent. Throws std::out_of_range.
inline ByteView Slice(ByteView bytes, std::size_t offset, std::size_t size)
{
    if (offset > bytes.size() || size > bytes.size() - offset)
        throw std::out_of_range("invalid vector<T> subscript");
    return bytes.subspan(offset, size);
}

/// All bytes from `offset` on. Throws std::out_of_range.
inline ByteView Slice(ByteView bytes, std::size_t offset)
{
    return Slice(bytes, offset, bytes.size() - offset);
}

/// Throws std::out_of_range.
inline std::uint8_t At(ByteView bytes, std::size_t offset)
{
    return Slice(bytes, offset, 1).front();
}

} // namespace Orv
