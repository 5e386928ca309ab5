#pragma once

// The base of the generated views: bytes that no generated class decodes, read at fixed offsets from where
// the view is placed. A view reads nothing until a getter is called, and holds the bytes without owning them.

#include "message/bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Orv::ServerApi {

/// What a view does with a field that runs past the end of its bytes.
enum EPastEnd : std::uint8_t {
    kErrorPastEnd, ///< Throws std::out_of_range, as every checked read of the phone's bytes does.
    kZerosPastEnd, ///< Reads the missing bytes as zeros, as a message that grows to hold them would.
};

/// Where a field stands: its offset from the view's start, its width in bits (4, 8, 16 or 32; wider ones
/// big-endian), and for a half byte how far it stands from the byte's low end.
struct CViewField
{
    std::size_t offset = 0;
    unsigned bits = 0;
    unsigned shift = 0;

    constexpr std::size_t GetSize() const noexcept { return (bits + 7) / 8; }
    /// The offset of the byte after it.
    constexpr std::size_t GetEnd() const noexcept { return offset + GetSize(); }
};

/// Bytes from an offset on, as many as a field says.
struct CViewBytes
{
    std::size_t offset = 0;
    CViewField count;
};

class CView
{
public:
    ByteView GetBytes() const noexcept { return m_bytes; }
    std::size_t GetStart() const noexcept { return m_start; }

    /// Whether every byte of the field lies inside the bytes.
    bool Has(const CViewField& field) const noexcept;
    /// The field's value, by the view's rule when it runs past the end.
    std::uint32_t Read(const CViewField& field) const;
    /// Only a view whose rule is the error has counted bytes.
    ByteView ReadBytes(const CViewBytes& bytes) const;

protected:
    CView(ByteView bytes, std::size_t start, EPastEnd rule) noexcept
        : m_bytes(bytes), m_start(start), m_rule(rule)
    {}

    /// Throws std::out_of_range when the bytes end less than `size` bytes after the start.
    void CheckReach(std::size_t size) const;

private:
    ByteView m_bytes;
    std::size_t m_start;
    EPastEnd m_rule;
};

} // namespace Orv::ServerApi
