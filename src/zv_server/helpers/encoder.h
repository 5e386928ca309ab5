#pragma once

#include "message/bytes.h"
#include "zv_server/helpers/codecbase.h"
#include "zv_server/helpers/generated.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Orv::ServerApi {

/// A field that is reserved now and given its value later, such as a count ahead of what it counts.
class CFieldReference
{
public:
    // Each gives a reference that works on its value and then passes it on to `target`.
    static CFieldReference DividedBy(CFieldReference target, std::int64_t divisor);
    static CFieldReference Times(CFieldReference target, std::int64_t factor);
    static CFieldReference Minus(CFieldReference target, std::int64_t subtrahend);

    /// A reference to `bitCount` bits of `target`, `shift` bits up. The field's other bits stay.
    static CFieldReference Bits(CFieldReference target, unsigned bitCount, unsigned shift) noexcept;

    void SetValue(std::int64_t value) const;

private:
    friend class CEncoder;

    enum class EOperation : std::uint8_t { kDivide, kMultiply, kSubtract };

    struct CLink
    {
        EOperation operation;
        std::int64_t operand;
    };

    CFieldReference(CEncoder& encoder, EByteOrder order, unsigned width, std::size_t position) noexcept
        : m_encoder(&encoder), m_order(order), m_width(width), m_position(position)
    {}

    static CFieldReference Linked(CFieldReference target, CLink link);

    CEncoder* m_encoder;
    EByteOrder m_order;
    unsigned m_width;
    std::size_t m_position;
    unsigned m_bitCount = 0;
    unsigned m_shift = 0;
    std::vector<CLink> m_links; ///< In the order in which a value passes them.
};

/// Writes one message, sub-block or plain structure.
class CEncoder : public CCodecBase
{
public:
    CEncoder(CFunctionName name, CXasVersion version, ECodecKind kind, std::uint8_t resource = 0);
    CEncoder(const CEncoder&) = delete;
    CEncoder& operator=(const CEncoder&) = delete;

    /// A placeholder: the stream writes the real id when it sends the message.
    void WriteTransactionId() { WriteFiller(8); }

    void WriteUnsigned(EByteOrder order, unsigned width, std::uint32_t value);
    void WriteValue(EByteOrder order, unsigned width, std::uint32_t value)
    {
        WriteUnsigned(order, width, value);
    }
    void WriteSigned(EByteOrder order, unsigned width, std::int32_t value);
    /// Packs the low `width` bits of `value` into the current byte, from its top down.
    void WriteBits(unsigned width, std::uint32_t value);
    void WriteFiller(unsigned bits);
    void PadToAlignment(unsigned bits);

    /// `length` gets the number of units written: bytes, or 16-bit units for kText16.
    void WriteString(EByteOrder order, ECharacterType type, bool terminate, std::wstring_view text,
                     const CFieldReference& length);

    void EncodeFixedArray(EByteOrder order, unsigned width, const Values& elements, std::size_t count);
    void EncodeCountedArray(EByteOrder order, unsigned width, const Values& elements,
                            const CFieldReference& count);

    /// Reserves the length field that Finish fills.
    void BeginSubBlockLength(EByteOrder order, unsigned width);
    CFieldReference ReserveField(EByteOrder order, unsigned width);
    CFieldReference ReserveFieldWithValue(EByteOrder order, unsigned width, std::int64_t value);

    /// What is written between these two is a secret. No error text quotes it.
    void BeginSecret();
    void EndSecret() noexcept;
    const std::vector<CByteRange>& GetSecrets() const noexcept { return m_secrets; }

    void CheckPresent(bool present) const { CheckFieldPresent(present, m_name); }

    /// With `setVersion` the sub-block first takes this encoder's version, which must lie in its window.
    void EncodeSubBlock(CBlockImpl& block, bool setVersion);

    template <class T>
    void EncodeSubBlockVector(std::vector<T>& list, std::size_t count, bool setVersion)
    {
        CheckCount(count, list.size());
        for (T& block : list)
            EncodeSubBlock(block, setVersion);
    }

    template <class T>
    void EncodeAllSubBlocks(std::vector<T>& list, bool setVersion)
    {
        EncodeSubBlockVector(list, list.size(), setVersion);
    }

    template <class T>
    void EncodeCountedSubBlocks(std::vector<T>& list, const CFieldReference& count)
    {
        SetCount(count, list.size());
        EncodeAllSubBlocks(list, true);
    }

    static void SetCount(const CFieldReference& field, std::size_t count)
    {
        field.SetValue(static_cast<std::int64_t>(count));
    }

    /// Writes the length and hands the bytes over, which leaves the encoder empty.
    BytesPtr Finish();

private:
    friend class CFieldReference;

    void Append(EByteOrder order, unsigned width, std::uint32_t value);
    void Store(EByteOrder order, unsigned width, std::size_t position, std::uint32_t value) noexcept;
    void WriteBitField(const CFieldReference& field, std::int64_t value);
    void WriteArray(EByteOrder order, unsigned width, const Values& elements);
    void WriteLength();
    void CheckCount(std::size_t count, std::size_t elementCount) const;

    Values ToCodes(ECharacterType type, std::wstring_view text) const;
    std::uint32_t ToBcdDigit(std::uint32_t character) const;
    [[noreturn]] void ThrowBadCharacter(ErrorCode code, std::uint32_t character) const;
    std::int64_t Quotable(std::int64_t value) const noexcept { return m_inSecret ? 0 : value; }

    Bytes m_bytes;
    std::vector<CByteRange> m_secrets;
    bool m_inSecret = false;
    EByteOrder m_lengthOrder = kBigEndian;
    unsigned m_lengthWidth = 0;
    std::size_t m_lengthPosition = 0;
};

} // namespace Orv::ServerApi
