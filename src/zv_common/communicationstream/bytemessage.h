#pragma once

// Messages that are built and read byte by byte, for servers without generated classes.

#include "com/platform.h"
#include "message/header.h"
#include "message/messageinterface.h"
#include "zv_common/diagnostics/log.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Orv::Communication {

class CMessage : public CMessageInterface
{
public:
    CMessage(int type, IDLogInterface* log);
    CMessage(CMessage&&) noexcept = default;

    /// The message's own bytes, not a copy, with the length field brought up to date.
    BytesPtr GetData() override;
    /// Overwrites the start of the message and never shrinks it: Reset a message before it receives another.
    void SetData(ByteView bytes) override;
    int GetType() const override { return m_type; }
    void SetTimeStamp(std::uint64_t timeStamp) override { m_timeStamp = timeStamp; }
    std::uint64_t GetTimeStamp() const override { return m_timeStamp; }
    std::span<const CByteRange> GetSecrets() const override { return m_secrets; }

    std::size_t GetSize() const { return m_bytes->size(); }
    /// Valid until the message changes.
    ByteView View() const { return *m_bytes; }
    /// Like GetData.
    std::uint8_t* GetBuffer(std::size_t& size);
    /// A shorter message first grows with zeros.
    std::uint8_t& ByteAt(std::size_t index);
    /// Grows a shorter message with zeros.
    void ExtendTo(std::size_t size);
    HRESULT CopyData(std::uint8_t* destination, std::size_t size) const;

    CMessage& AppendByte(std::uint8_t byte) { return Append({&byte, 1}); }
    CMessage& Append(ByteView bytes);
    HRESULT SetBytes(std::size_t offset, const std::uint8_t* source, std::size_t length);
    void MarkSecret(CByteRange range) { m_secrets.push_back(range); }
    void EraseAll();

protected:
    HRESULT Fail(HRESULT code) const noexcept;

private:
    void Overwrite(std::size_t offset, ByteView bytes);

    IDLogInterface* m_log;
    BytesPtr m_bytes;
    int m_type;
    std::uint64_t m_timeStamp = 0;
    std::vector<CByteRange> m_secrets;
};

class CRawMessage : public CMessage
{
public:
    explicit CRawMessage(IDLogInterface* log) : CMessage(kRawMessage, log) {}
};

/// Begins with the link header. Header and payload end where the message's type says.
class CKavloMessage : public CMessage
{
public:
    explicit CKavloMessage(IDLogInterface* log) : CKavloMessage(kLinkMessage, log) {}

    HRESULT SetHeaderByte(std::size_t index, std::uint8_t value);
    HRESULT SetPayload(const std::uint8_t* source, std::size_t length);
    HRESULT GetPayload(const std::uint8_t** payload, std::size_t* length) const;
    /// Leaves the eight bytes of the default link header.
    void Reset();

protected:
    CKavloMessage(int type, IDLogInterface* log) : CMessage(type, log) { Reset(); }

private:
    std::size_t GetHeaderSize() const
    {
        return GetType() == kServiceMessage ? Header::kServiceSize : Header::kLinkSize;
    }
};

/// A service message.
class CXasMessage : public CKavloMessage
{
public:
    explicit CXasMessage(IDLogInterface* log) : CKavloMessage(kServiceMessage, log) {}
    CXasMessage(IDLogInterface* log, std::uint8_t resource, std::uint8_t messageId,
                std::initializer_list<std::uint8_t> payload = {});
};

} // namespace Orv::Communication
