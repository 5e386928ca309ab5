#include "zv_server/helpers/encoder.h"

#include "message/header.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

namespace Orv::ServerApi {
namespace {

constexpr std::size_t kReservedSize = 1000;
constexpr std::uint32_t kBcdFiller = 0xF;

constexpr std::int64_t PowerOfTwo(unsigned exponent)
{
    return std::int64_t{1} << exponent;
}

constexpr bool FitsUnsigned(std::int64_t value, unsigned width)
{
    return value >= 0 && value < PowerOfTwo(width);
}

constexpr bool FitsSigned(std::int64_t value, unsigned width)
{
    return value >= -PowerOfTwo(width - 1) && value < PowerOfTwo(width - 1);
}

Values PackBcd(EByteOrder order, const Values& digits)
{
    Values packed;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        packed.push_back(order == kBigEndian ? digits[i] << 4 | digits[i + 1]
                                             : digits[i + 1] << 4 | digits[i]);
    return packed;
}

} // namespace

CFieldReference CFieldReference::Linked(CFieldReference target, CLink link)
{
    target.m_links.insert(target.m_links.begin(), link);
    return target;
}

CFieldReference CFieldReference::DividedBy(CFieldReference target, std::int64_t divisor)
{
    return Linked(std::move(target), {EOperation::kDivide, divisor});
}

CFieldReference CFieldReference::Times(CFieldReference target, std::int64_t factor)
{
    return Linked(std::move(target), {EOperation::kMultiply, factor});
}

CFieldReference CFieldReference::Minus(CFieldReference target, std::int64_t subtrahend)
{
    return Linked(std::move(target), {EOperation::kSubtract, subtrahend});
}

CFieldReference CFieldReference::Bits(CFieldReference target, unsigned bitCount, unsigned shift) noexcept
{
    target.m_bitCount = bitCount;
    target.m_shift = shift;
    return target;
}

void CFieldReference::SetValue(std::int64_t value) const
{
    for (const auto& [operation, operand] : m_links) {
        switch (operation) {
        case EOperation::kDivide:
            if (operand == 0 || value % operand != 0)
                ThrowError(ZV_E_CODEC_NOT_DIVISIBLE, {operand, value});
            value /= operand;
            break;
        case EOperation::kMultiply:
            value *= operand;
            break;
        case EOperation::kSubtract:
            value -= operand;
            break;
        }
    }
    m_encoder->WriteBitField(*this, value);
}

CEncoder::CEncoder(CFunctionName name, CXasVersion version, ECodecKind kind, std::uint8_t resource)
    : CCodecBase(name, version, kind)
{
    m_bytes.reserve(kReservedSize);
    if (kind == kMessage) {
        m_bytes.assign(Header::kDefault.begin(), Header::kDefault.end());
        m_bytes[Header::kResource] = resource;
    }
}

void CEncoder::Store(EByteOrder order, unsigned width, std::size_t position, std::uint32_t value) noexcept
{
    const std::size_t size = width / 8;
    for (std::size_t i = 0; i < size; ++i)
        m_bytes[position + i] = static_cast<std::uint8_t>(value >> ShiftOf(order, i, size));
}

void CEncoder::Append(EByteOrder order, unsigned width, std::uint32_t value)
{
    const std::size_t position = m_bytes.size();
    WriteFiller(width);
    Store(order, width, position, value);
}

void CEncoder::WriteUnsigned(EByteOrder order, unsigned width, std::uint32_t value)
{
    if (!FitsUnsigned(value, width))
        ThrowError(ZV_E_CODEC_UNSIGNED_RANGE, {m_name, Quotable(value), width});
    Append(order, width, value);
}

void CEncoder::WriteSigned(EByteOrder order, unsigned width, std::int32_t value)
{
    if (!FitsSigned(value, width))
        ThrowError(ZV_E_CODEC_SIGNED_RANGE, {m_name, Quotable(value), width});
    Append(order, width, static_cast<std::uint32_t>(value));
}

void CEncoder::WriteBits(unsigned width, std::uint32_t value)
{
    m_bits = m_bits << width | (value & ((1U << width) - 1));
    m_bitCount += width;
    if (m_bitCount == 8) {
        m_bitCount = 0;
        Append(kBigEndian, 8, std::exchange(m_bits, 0));
    }
}

void CEncoder::WriteFiller(unsigned bits)
{
    m_bytes.resize(m_bytes.size() + bits / 8);
}

void CEncoder::PadToAlignment(unsigned bits)
{
    m_bytes.resize(m_bytes.size() + PaddingOf(m_bytes.size(), bits));
}

void CEncoder::ThrowBadCharacter(ErrorCode code, std::uint32_t character) const
{
    constexpr char kSubstitute = '\xBF';
    const char shown = m_inSecret || character >= 0x80 ? kSubstitute : static_cast<char>(character);
    ThrowError(code, {std::string(1, shown), Quotable(character)});
}

std::uint32_t CEncoder::ToBcdDigit(std::uint32_t character) const
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character == ' ')
        return kBcdFiller;
    ThrowBadCharacter(ZV_E_CODEC_NO_BCD_DIGIT, character);
}

Values CEncoder::ToCodes(ECharacterType type, std::wstring_view text) const
{
    if (type > kUtf8)
        ThrowError(ZV_E_CODEC_CANNOT_ENCODE, {m_name, "Unknown character type"});

    Values codes;
    codes.reserve(text.size() + 1);
    for (const wchar_t wide : text) {
        const auto character = static_cast<std::uint32_t>(wide);
        if ((type == kText8 && character > 0xFF) || (type == kUtf8 && character > 0x7FF))
            ThrowBadCharacter(ZV_E_CODEC_CHARACTER_RANGE, character);

        if (type == kBcd)
            codes.push_back(ToBcdDigit(character));
        else if (type == kUtf8 && character >= 0x80)
            codes.insert(codes.end(), {0xC0 + (character >> 6), 0x80 + (character & 0x3F)});
        else
            codes.push_back(character);
    }
    if (type == kBcd && codes.size() % 2 != 0)
        codes.push_back(kBcdFiller);
    return codes;
}

void CEncoder::WriteString(EByteOrder order, ECharacterType type, bool terminate, std::wstring_view text,
                           const CFieldReference& length)
{
    Values codes = ToCodes(type, text);
    if (type == kBcd)
        codes = PackBcd(order, codes);
    if (terminate)
        codes.push_back(0);
    EncodeCountedArray(order, type == kText16 ? 16 : 8, codes, length);
}

void CEncoder::WriteArray(EByteOrder order, unsigned width, const Values& elements)
{
    // Whole files pass through here, so bytes are checked and copied in bulk.
    std::uint32_t allBits = 0;
    for (const std::uint32_t element : elements)
        allBits |= element;
    if (width == 8 && FitsUnsigned(allBits, width)) {
        m_bytes.insert(m_bytes.end(), elements.begin(), elements.end());
        return;
    }

    for (const std::uint32_t element : elements)
        WriteUnsigned(order, width, element);
}

void CEncoder::CheckCount(std::size_t count, std::size_t elementCount) const
{
    if (count != elementCount)
        ThrowError(ZV_E_CODEC_COUNT_MISMATCH, {m_name, count, elementCount});
}

void CEncoder::EncodeFixedArray(EByteOrder order, unsigned width, const Values& elements, std::size_t count)
{
    CheckCount(count, elements.size());
    WriteArray(order, width, elements);
}

void CEncoder::EncodeCountedArray(EByteOrder order, unsigned width, const Values& elements,
                                  const CFieldReference& count)
{
    SetCount(count, elements.size());
    WriteArray(order, width, elements);
}

void CEncoder::BeginSubBlockLength(EByteOrder order, unsigned width)
{
    if (width > 16)
        ThrowError(ZV_E_CODEC_CANNOT_ENCODE, {m_name, "32-bit sub block IDs"});
    m_lengthOrder = order;
    m_lengthWidth = width;
    m_lengthPosition = m_bytes.size();
    WriteFiller(width);
}

CFieldReference CEncoder::ReserveField(EByteOrder order, unsigned width)
{
    CFieldReference field(*this, order, width, m_bytes.size());
    WriteFiller(width);
    return field;
}

CFieldReference CEncoder::ReserveFieldWithValue(EByteOrder order, unsigned width, std::int64_t value)
{
    CFieldReference field = ReserveField(order, width);
    field.SetValue(value);
    return field;
}

void CEncoder::WriteBitField(const CFieldReference& field, std::int64_t value)
{
    const std::size_t size = field.m_width / 8;
    const std::size_t last = field.m_position + size - 1;
    if (last >= m_bytes.size())
        ThrowError(ZV_E_CODEC_FIELD_POSITION, {m_name, last, m_bytes.size()});

    if (field.m_bitCount != 0) {
        if (!FitsSigned(value, field.m_bitCount))
            ThrowError(ZV_E_CODEC_FIELD_RANGE, {m_name, field.m_bitCount, value});
        value = (value & (PowerOfTwo(field.m_bitCount) - 1)) << field.m_shift;
        for (std::size_t i = 0; i < size; ++i)
            value |= std::int64_t{m_bytes[field.m_position + i]} << ShiftOf(field.m_order, i, size);
    }
    if (!FitsUnsigned(value, field.m_width) && !FitsSigned(value, field.m_width))
        ThrowError(ZV_E_CODEC_FIELD_RANGE, {m_name, field.m_width, value});
    Store(field.m_order, field.m_width, field.m_position, static_cast<std::uint32_t>(value));
}

void CEncoder::BeginSecret()
{
    m_secrets.push_back({m_bytes.size(), 0});
    m_inSecret = true;
}

void CEncoder::EndSecret() noexcept
{
    m_secrets.back().size = m_bytes.size() - m_secrets.back().offset;
    m_inSecret = false;
}

void CEncoder::EncodeSubBlock(CBlockImpl& block, bool setVersion)
{
    if (setVersion)
        block.SetXasVersion(m_version);

    const BytesPtr bytes = block.Encode();
    for (const auto& [offset, size] : block.GetSecrets())
        m_secrets.push_back({m_bytes.size() + offset, size});
    m_bytes.insert(m_bytes.end(), bytes->begin(), bytes->end());
}

void CEncoder::WriteLength()
{
    const std::size_t size = m_bytes.size();
    if (m_kind == kMessage) {
        const std::size_t length = size - Header::kUncountedSize;
        if (length > Header::kMaxLength)
            ThrowError(ZV_E_CODEC_MESSAGE_TOO_LONG, {m_name, length / 1024});
        Store(kBigEndian, 16, Header::kLength, static_cast<std::uint32_t>(length));
    } else if (m_kind == kSubBlock) {
        if (PaddingOf(size, 32) != 0)
            ThrowError(ZV_E_CODEC_BLOCK_UNALIGNED, {m_name, size});
        if (m_lengthWidth != 0 && !FitsUnsigned(static_cast<std::int64_t>(size), m_lengthWidth))
            ThrowError(ZV_E_CODEC_BLOCK_TOO_LONG, {m_name, size});
        Store(m_lengthOrder, m_lengthWidth, m_lengthPosition, static_cast<std::uint32_t>(size));
    }
}

BytesPtr CEncoder::Finish()
{
    WriteLength();
    try {
        return Share(std::exchange(m_bytes, {}));
    } catch (const std::bad_alloc&) {
        ThrowError(ZV_E_CODEC_NO_MEMORY, {m_name});
    }
}

} // namespace Orv::ServerApi
