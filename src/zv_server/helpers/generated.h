#pragma once

// The four kinds of generated class. The steps that frame a message or sub-block are here; a generated
// class adds its fields and a CClassInfo.

#include "zv_server/helpers/exception.h"
#include "zv_server/helpers/ovk_impl.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <vector>

namespace Orv::ServerApi {

class CDecoder;
class CEncoder;

/// How a sub-block begins. Its length always counts the whole sub-block.
enum EBlockHeader : std::uint8_t {
    kNoHeader,    ///< A plain structure.
    kShortHeader, ///< 8-bit id, 8-bit length.
    kLongHeader,  ///< 8-bit id, a filler, 16-bit length.
    kWideHeader,  ///< 16-bit id, 16-bit length.
};

struct CClassInfo
{
    const char* name = nullptr;
    std::source_location location = {};
    CXasVersion defaultVersion = {};
    CXasVersion serverVersion = {};
    std::optional<CVersionWindow> window = {};
    std::uint16_t id = 0;

    // Messages.
    std::uint8_t resource = 0;
    std::optional<std::uint8_t> subId = {};
    /// Raises when the bytes are one of the server's common error responses. Those have none themselves.
    void (*checkCommonResponse)(ByteView) = nullptr;

    // Sub-blocks.
    EBlockHeader header = kNoHeader;

    bool IsValidIn(CXasVersion version) const noexcept { return !window || window->Contains(version); }
    unsigned GetIdWidth() const noexcept { return header == kWideHeader ? 16 : 8; }
    unsigned GetLengthWidth() const noexcept { return header == kShortHeader ? 8 : 16; }
};

/// The message id of a generated message class, of a server whose ids take one byte.
template <class Message>
std::uint8_t IdOf() noexcept
{
    return static_cast<std::uint8_t>(Message::kInfo.id);
}

class CGeneratedImpl : public CBaseImpl
{
public:
    /// Raises, and changes nothing, when the version lies outside the class's window.
    void SetXasVersion(CXasVersion version);

    const CClassInfo& GetClassInfo() const noexcept { return *m_info; }

protected:
    explicit CGeneratedImpl(const CClassInfo& info) noexcept : CBaseImpl(info.defaultVersion), m_info(&info)
    {}

    CFunctionName NameOf(const char* member) const noexcept { return {m_info->name, member}; }

    void CheckPresent(bool present, const char* getter) const
    {
        CheckFieldPresent(present, NameOf(getter), m_info->location);
    }

    template <class T>
    const T& ItemAt(const std::vector<T>& list, std::size_t index, const char* getter) const
    {
        CheckIndex(index, list.size(), NameOf(getter), m_info->location);
        return list[index];
    }

private:
    const CClassInfo* m_info;
};

class CEncodableImpl : public CGeneratedImpl
{
public:
    std::span<const CByteRange> GetSecrets() const override { return m_secrets; }

protected:
    using CGeneratedImpl::CGeneratedImpl;

    /// Writes the fields after the header that `encoder` already holds, and hands out the bytes.
    BytesPtr EncodeFields(CEncoder& encoder);

private:
    /// Not const: sub-blocks take the version of what carries them.
    virtual void WriteFields(CEncoder& encoder) = 0;

    std::vector<CByteRange> m_secrets;
};

class CRequestImpl : public CEncodableImpl
{
public:
    BytesPtr GetData() override;

protected:
    using CEncodableImpl::CEncodableImpl;

    bool IsOtherMessage(ByteView /*bytes*/) const noexcept override { return true; }
};

/// A response, an indication or a notification.
class CResponseImpl : public CGeneratedImpl
{
public:
    void SetData(ByteView bytes) override;

protected:
    using CGeneratedImpl::CGeneratedImpl;

    bool IsOtherMessage(ByteView bytes) const noexcept override;

private:
    virtual void Reset(const CDecoder& decoder) = 0;
    virtual void ReadFields(CDecoder& decoder) = 0;
};

/// A sub-block or a plain structure.
class CBlockImpl : public CEncodableImpl
{
public:
    BytesPtr GetData() override { return Encode(); }
    // Alone, a block has no use for the count of bytes it took.
    void SetData(ByteView bytes) override { Decode(bytes); }

    BytesPtr Encode();
    /// Decodes from the start of `bytes` and returns how many of them it took.
    std::size_t Decode(ByteView bytes);

protected:
    using CEncodableImpl::CEncodableImpl;

private:
    virtual void Reset(const CDecoder& decoder) = 0;
    virtual void ReadFields(CDecoder& decoder) = 0;
};

/// A sub-block of which only the name and the window are known. It can be neither encoded nor decoded.
class CPlaceholderImpl : public CBlockImpl
{
protected:
    using CBlockImpl::CBlockImpl;

private:
    void WriteFields(CEncoder& /*encoder*/) override { ThrowNotImplemented(GetClassInfo().location); }
    void Reset(const CDecoder& /*decoder*/) override { ThrowNotImplemented(GetClassInfo().location); }
    void ReadFields(CDecoder& /*decoder*/) override {}
};

} // namespace Orv::ServerApi
