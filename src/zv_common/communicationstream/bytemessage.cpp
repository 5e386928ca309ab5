#include "zv_common/communicationstream/bytemessage.h"

#include "zv_common/communicationstream/streamresult.h"

#include <algorithm>
#include <cstring>

namespace Orv::Communication {

CMessage::CMessage(int type, IDLogInterface* log) : m_log(log), m_bytes(Share({})), m_type(type)
{
    constexpr std::size_t kReservedSize = 1024;
    m_bytes->reserve(kReservedSize);
}

HRESULT CMessage::Fail(HRESULT code) const noexcept
{
    return ReportStreamError(m_log, code);
}

BytesPtr CMessage::GetData()
{
    if (m_type != kRawMessage && GetSize() >= Header::kUncountedSize) {
        const std::size_t length = GetSize() - Header::kUncountedSize;
        ByteAt(Header::kLength) = HIBYTE(length);
        ByteAt(Header::kLength + 1) = LOBYTE(length);
    }
    return m_bytes;
}

std::uint8_t* CMessage::GetBuffer(std::size_t& size)
{
    size = GetSize();
    return GetData()->data();
}

void CMessage::Overwrite(std::size_t offset, ByteView bytes)
{
    m_bytes->resize(std::max(GetSize(), offset + bytes.size()));
    // A file's data pass through here, a request or a response at a time: they are moved as one block, where
    // the range copy went byte by byte.
    if (!bytes.empty())
        std::memmove(m_bytes->data() + offset, bytes.data(), bytes.size());
}

void CMessage::SetData(ByteView bytes)
{
    Overwrite(0, bytes);
}

CMessage& CMessage::Append(ByteView bytes)
{
    Overwrite(GetSize(), bytes);
    return *this;
}

HRESULT CMessage::SetBytes(std::size_t offset, const std::uint8_t* source, std::size_t length)
{
    if (!source)
        return Fail(ZV_E_STREAM_NULL_POINTER);
    Overwrite(offset, {source, length});
    return kStreamOk;
}

std::uint8_t& CMessage::ByteAt(std::size_t index)
{
    ExtendTo(index + 1);
    return (*m_bytes)[index];
}

void CMessage::ExtendTo(std::size_t size)
{
    m_bytes->resize(std::max(GetSize(), size));
}

HRESULT CMessage::CopyData(std::uint8_t* destination, std::size_t size) const
{
    if (!destination)
        return Fail(ZV_E_STREAM_NULL_POINTER);
    if (size < GetSize())
        return Fail(ZV_E_STREAM_BUFFER_TOO_SMALL);
    std::ranges::copy(View(), destination);
    return kStreamOk;
}

void CMessage::EraseAll()
{
    m_bytes->clear();
    m_secrets.clear();
}

HRESULT CKavloMessage::SetHeaderByte(std::size_t index, std::uint8_t value)
{
    if (index >= GetHeaderSize())
        return Fail(ZV_E_STREAM_HEADER_INDEX);
    ByteAt(index) = value;
    return kStreamOk;
}

HRESULT CKavloMessage::SetPayload(const std::uint8_t* source, std::size_t length)
{
    return SetBytes(GetHeaderSize(), source, length);
}

HRESULT CKavloMessage::GetPayload(const std::uint8_t** payload, std::size_t* length) const
{
    if (!payload || !length)
        return Fail(ZV_E_STREAM_NULL_POINTER);
    if (GetSize() <= GetHeaderSize())
        return Fail(ZV_E_STREAM_NO_PAYLOAD);
    *payload = &View()[GetHeaderSize()];
    *length = GetSize() - GetHeaderSize();
    return kStreamOk;
}

void CKavloMessage::Reset()
{
    EraseAll();
    Append(Header::kDefault);
}

CXasMessage::CXasMessage(IDLogInterface* log, std::uint8_t resource, std::uint8_t messageId,
                         std::initializer_list<std::uint8_t> payload)
    : CXasMessage(log)
{
    ByteAt(Header::kResource) = resource;
    ByteAt(Header::kMessageId) = messageId;
    Append(payload);
}

} // namespace Orv::Communication
