#pragma once

#include "zv_server/helpers/exception.h"
#include "zv_server/helpers/xasversion.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orv::ServerApi {

enum EByteOrder : std::uint8_t { kBigEndian, kLittleEndian };

enum ECodecKind : std::uint8_t {
    kSubBlock = 0,
    kMessage = 1,
    kStructure = 2, ///< Fields alone, without id or length.
};

enum ECharacterType : std::uint8_t {
    kText8 = 0,
    kBcd = 1, ///< Two digits a byte. In little-endian order the first is the low nibble.
    kText16 = 2,
    kUtf8 = 3, ///< Only its one-byte and two-byte forms.
};

/// Numbers are held wider than their fields, so that one that does not fit fails the encode rather than
/// being cut short by its setter.
using Values = std::vector<std::uint32_t>;

/// A count or length, as read from the wire or worked out from one.
class CFieldSize
{
public:
    constexpr explicit CFieldSize(std::int64_t value = 0) noexcept : m_value(value) {}

    void Set(std::int64_t value) noexcept { m_value = value; }
    CFieldSize Plus(std::int64_t addend) const noexcept { return CFieldSize(m_value + addend); }

    CFieldSize DivideRoundingUp(std::int64_t divisor) const
    {
        if (divisor == 0)
            ThrowError(ZV_E_CODEC_DIVISION_BY_ZERO);
        return CFieldSize((m_value + divisor - 1) / divisor);
    }

    std::uint16_t ToUInt16() const
    {
        if (m_value < 0 || m_value > UINT16_MAX)
            ThrowError(ZV_E_CODEC_COUNT_RANGE, {m_value, UINT16_MAX});
        return static_cast<std::uint16_t>(m_value);
    }

private:
    std::int64_t m_value;
};

/// What the encoder and the decoder share. All widths are in bits.
class CCodecBase
{
public:
    CFunctionName GetFunctionName() const noexcept { return m_name; }
    CXasVersion GetVersion() const noexcept { return m_version; }

protected:
    CCodecBase(CFunctionName name, CXasVersion version, ECodecKind kind) noexcept
        : m_name(name), m_version(version), m_kind(kind)
    {}

    /// How far the byte at `index` of a field of `size` bytes is shifted within the field's value.
    static constexpr std::size_t ShiftOf(EByteOrder order, std::size_t index, std::size_t size) noexcept
    {
        return 8 * (order == kBigEndian ? size - 1 - index : index);
    }

    static constexpr std::size_t PaddingOf(std::size_t size, unsigned alignment) noexcept
    {
        const std::size_t unit = alignment / 8;
        return (unit - size % unit) % unit;
    }

    CFunctionName m_name;
    CXasVersion m_version;
    ECodecKind m_kind;
    /// The byte whose fields, each narrower than it, are being packed or unpacked.
    std::uint32_t m_bits = 0;
    unsigned m_bitCount = 0;
};

} // namespace Orv::ServerApi
