#include "zv_server/helpers/decoder.h"

#include "message/header.h"

#include <algorithm>

namespace Orv::ServerApi {

CDecoder::CDecoder(CFunctionName name, CXasVersion version, ECodecKind kind, ByteView data,
                   std::uint8_t resource)
    : CCodecBase(name, version, kind), m_data(data)
{
    if (kind != kMessage)
        return;

    if (data.size() < Header::kLinkSize)
        ThrowError(ZV_E_CODEC_SHORT_MESSAGE, {name, Header::kLinkSize});
    if (data[Header::kResource] != resource)
        ThrowError(ZV_E_CODEC_WRONG_RESOURCE, {name, resource, data[Header::kResource]});
    const std::size_t length = data.size() - Header::kUncountedSize;
    if (LengthFieldOf(data) != length)
        ThrowError(ZV_E_CODEC_WRONG_LENGTH, {name, length, LengthFieldOf(data)});
    m_offset = Header::kLinkSize;
}

std::size_t CDecoder::LengthFieldOf(ByteView message) noexcept
{
    return std::size_t{message[Header::kLength]} << 8 | message[Header::kLength + 1];
}

ByteView CDecoder::Take(std::size_t size)
{
    if (size > m_data.size() - m_offset)
        ThrowError(ZV_E_CODEC_READ_PAST_END, {m_name});
    m_offset += size;
    return m_data.subspan(m_offset - size, size);
}

void CDecoder::Skip(std::size_t size) noexcept
{
    m_offset += std::min(size, m_data.size() - m_offset);
}

std::uint32_t CDecoder::ReadUnsigned(EByteOrder order, unsigned width)
{
    const ByteView field = Take(width / 8);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < field.size(); ++i)
        value |= std::uint32_t{field[i]} << ShiftOf(order, i, field.size());
    return value;
}

std::int32_t CDecoder::ReadSigned(EByteOrder order, unsigned width)
{
    const unsigned unused = 32 - width;
    return static_cast<std::int32_t>(ReadUnsigned(order, width) << unused) >> unused;
}

std::uint32_t CDecoder::ReadBits(unsigned width)
{
    if (m_bitCount == 0) {
        m_bits = ReadByte();
        m_bitCount = 8;
    }
    m_bitCount -= width;
    return m_bits >> m_bitCount & ((1U << width) - 1);
}

std::uint32_t CDecoder::Peek(unsigned width) const
{
    if (m_offset == m_data.size())
        ThrowError(ZV_E_CODEC_PEEK_PAST_END, {m_name});
    return CDecoder(*this).ReadUnsigned(kBigEndian, width);
}

void CDecoder::ExpectMessageId(EByteOrder order, unsigned width, std::uint32_t expected)
{
    if (const std::uint32_t received = ReadUnsigned(order, width); received != expected)
        ThrowError(ZV_E_CODEC_WRONG_MESSAGE_ID, {m_name, expected, received});
}

void CDecoder::ExpectValue(EByteOrder order, unsigned width, std::uint32_t expected)
{
    if (const std::uint32_t received = ReadUnsigned(order, width); received != expected)
        ThrowError(ZV_E_CODEC_WRONG_VALUE, {m_name, expected, received});
}

void CDecoder::ExpectSubBlockId(EByteOrder order, unsigned width, std::uint32_t expected)
{
    if (const std::uint32_t received = ReadUnsigned(order, width); received != expected)
        ThrowUnknownSubBlock(received);
}

void CDecoder::ReadSubBlockLength(EByteOrder order, unsigned width)
{
    const std::size_t length = ReadUnsigned(order, width);
    if (length > m_data.size())
        ThrowError(ZV_E_CODEC_BLOCK_LENGTH, {m_name, length, m_data.size()});
    m_blockLength = length;
}

std::wstring CDecoder::ReadBcd(EByteOrder order, std::size_t length)
{
    constexpr std::wstring_view kDigits = L"0123456789ABCDEF";
    std::wstring text;
    for (const std::uint8_t pair : Take(length)) {
        const wchar_t high = kDigits[pair >> 4U];
        const wchar_t low = kDigits[pair & 0xFU];
        text += {order == kBigEndian ? high : low, order == kBigEndian ? low : high};
    }
    return text;
}

std::wstring CDecoder::ReadString(EByteOrder order, ECharacterType type, std::size_t length)
{
    if (type > kUtf8)
        ThrowError(ZV_E_CODEC_CANNOT_DECODE, {m_name, "Unknown character type"});
    if (type == kBcd)
        return ReadBcd(order, length);

    const unsigned width = type == kText16 ? 16 : 8;
    const std::size_t end = m_offset + length * (width / 8);
    std::wstring text;
    while (m_offset < end) {
        std::uint32_t code = ReadUnsigned(order, width);
        if (code == 0) {
            Skip(end - m_offset);
            break;
        }
        if (type == kUtf8 && code >= 0x80)
            code = ((code - 0xC0) * 64 + ReadByte() - 0x80) & 0xFFFF;
        text += static_cast<wchar_t>(code);
    }
    return text;
}

void CDecoder::DecodeFixedArray(EByteOrder order, unsigned width, Values& elements, std::size_t count)
{
    if (width == 8) {
        // Bytes are copied in bulk, but a list that the data cuts short keeps what it holds, as it would one
        // byte at a time.
        const ByteView bytes = Take(std::min(count, m_data.size() - m_offset));
        elements.insert(elements.end(), bytes.begin(), bytes.end());
        if (bytes.size() < count)
            ThrowError(ZV_E_CODEC_READ_PAST_END, {m_name});
        return;
    }

    for (; count > 0; --count)
        elements.push_back(ReadUnsigned(order, width));
}

std::size_t CDecoder::GetRemaining() const noexcept
{
    const std::size_t end = m_kind == kSubBlock ? m_blockLength : m_data.size();
    return end - std::min(end, m_offset);
}

std::size_t CDecoder::CheckEnd()
{
    if (m_kind != kSubBlock)
        return m_offset;

    const std::size_t reached = m_offset;
    if (reached > m_blockLength ||
        std::ranges::any_of(Take(GetRemaining()), [](std::uint8_t byte) { return byte != 0; }))
        ThrowError(ZV_E_CODEC_BLOCK_END, {m_name, reached, m_blockLength});
    return m_blockLength;
}

void CDecoder::DecodeSubBlock(CBlockImpl& block, bool setVersion)
{
    if (setVersion)
        block.SetXasVersion(m_version);
    Skip(block.Decode(m_data.subspan(m_offset)));
}

bool CDecoder::Admits(const CListSlot& slot) const noexcept
{
    const CClassInfo& info = *slot.m_info;
    return slot.m_admission == kAnyVersion ||
           info.IsValidIn(slot.m_admission == kKeepVersion ? info.serverVersion : m_version);
}

void CDecoder::DecodeListedSubBlock(unsigned idWidth, Lists lists)
{
    const std::uint32_t id = Peek(idWidth);
    const auto* const slot = std::ranges::find_if(
        lists, [&](const CListSlot& each) { return each.m_info->id == id && Admits(each); });
    if (slot == lists.end())
        ThrowUnknownSubBlock(id);
    DecodeSubBlock(slot->m_append(slot->m_list), slot->m_admission != kKeepVersion);
}

void CDecoder::DecodeListedSubBlocks(unsigned idWidth, std::size_t count, Lists lists)
{
    for (; count > 0; --count)
        DecodeListedSubBlock(idWidth, lists);
}

void CDecoder::DecodeRemainingSubBlocks(unsigned idWidth, Lists lists)
{
    constexpr std::size_t kSmallestSubBlock = 4;
    while (GetRemaining() >= kSmallestSubBlock)
        DecodeListedSubBlock(idWidth, lists);
}

void CDecoder::ThrowUnknownSubBlock(std::uint32_t id) const
{
    ThrowError(ZV_E_CODEC_UNKNOWN_SUB_BLOCK, {m_name, id});
}

} // namespace Orv::ServerApi
