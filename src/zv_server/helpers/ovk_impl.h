#pragma once

#include "message/messageinterface.h"
#include "zv_server/helpers/xasversion.h"

namespace Orv::ServerApi {

/// The base of every message and sub-block: the bytes it was decoded from, and the protocol version it is
/// encoded and decoded for.
class CBaseImpl : public Communication::CMessageInterface
{
public:
    explicit CBaseImpl(CXasVersion version) noexcept : m_version(version) {}

    /// A copy of the stored bytes.
    BytesPtr GetData() override;
    void SetData(ByteView bytes) override;
    int GetType() const override { return Communication::kServiceMessage; }

    /// False when the bytes are another message. True also when they are this message with a faulty body:
    /// the object then holds what came before the fault, and SetData tells what is wrong.
    bool TrySetData(ByteView bytes);

    /// Appends to the stored bytes.
    void SetRawData(ByteView bytes);
    /// The storage of the stored bytes, emptied, which the object no longer has.
    Bytes TakeRawStorage() noexcept
    {
        Bytes storage = std::move(m_rawData);
        storage.clear();
        return storage;
    }
    /// Takes `storage`, empty, for the stored bytes.
    void KeepRawStorage(Bytes&& storage) noexcept { m_rawData = std::move(storage); }

    void SetVersion(CXasVersion version) noexcept { m_version = version; }
    const CXasVersion& GetVersion() const noexcept { return m_version; }

protected:
    /// True only when the header proves that SetData would refuse the bytes as another message. Raising an
    /// error costs a load of the message table, and most trial decodes meet another message.
    virtual bool IsOtherMessage(ByteView /*bytes*/) const noexcept { return false; }

private:
    Bytes m_rawData;
    CXasVersion m_version;
};

} // namespace Orv::ServerApi
