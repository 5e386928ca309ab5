#include "zv_server/helpers/generated.h"

#include "message/header.h"
#include "zv_server/helpers/decoder.h"
#include "zv_server/helpers/encoder.h"

namespace Orv::ServerApi {
namespace {

ECodecKind KindOfBlock(const CClassInfo& info)
{
    return info.header == kNoHeader ? kStructure : kSubBlock;
}

} // namespace

void CGeneratedImpl::SetXasVersion(CXasVersion version)
{
    if (!m_info->IsValidIn(version)) {
        ThrowError(ZV_E_CODEC_VERSION_RANGE,
                   {NameOf("SetXasVersion()"), version.GetMajor(), version.GetMinor()}, m_info->location);
    }
    SetVersion(version);
}

BytesPtr CEncodableImpl::EncodeFields(CEncoder& encoder)
{
    WriteFields(encoder);
    m_secrets = encoder.GetSecrets();
    return encoder.Finish();
}

BytesPtr CRequestImpl::GetData()
{
    const CClassInfo& info = GetClassInfo();
    CEncoder encoder(NameOf("GetData()"), GetVersion(), kMessage, info.resource);
    encoder.WriteTransactionId();
    encoder.WriteUnsigned(kBigEndian, 8, info.id);
    if (info.subId)
        encoder.WriteUnsigned(kBigEndian, 8, *info.subId);
    return EncodeFields(encoder);
}

void CResponseImpl::SetData(ByteView bytes)
{
    const CClassInfo& info = GetClassInfo();
    // Stored first, so that a caller can show the bytes that the checks refuse.
    SetRawData(bytes);
    if (info.checkCommonResponse)
        info.checkCommonResponse(bytes);

    CDecoder decoder(NameOf("SetData()"), GetVersion(), kMessage, bytes, info.resource);
    Reset(decoder);
    SetRawData(bytes);

    decoder.ReadByte(); // The transaction id is the stream's to check.
    decoder.ExpectMessageId(kBigEndian, 8, info.id);
    if (info.subId)
        decoder.ExpectValue(kBigEndian, 8, *info.subId);
    ReadFields(decoder);
    // At the end of a message it checks nothing, since newer servers append fields, and the count is not
    // needed.
    decoder.CheckEnd();
}

bool CResponseImpl::IsOtherMessage(ByteView bytes) const noexcept
{
    const CClassInfo& info = GetClassInfo();
    if (bytes.size() < Header::kLinkSize || bytes[Header::kResource] != info.resource)
        return true;

    // SetData meets each of these before the message id, and none counts as another message.
    if (bytes.size() < Header::kServiceSize ||
        CDecoder::LengthFieldOf(bytes) + Header::kUncountedSize != bytes.size() ||
        !info.IsValidIn(GetVersion()) ||
        (info.checkCommonResponse && bytes[Header::kMessageId] == Header::kCommonMessageId))
        return false;

    return bytes[Header::kMessageId] != info.id || (info.subId && bytes.size() > Header::kSubMessageId &&
                                                    bytes[Header::kSubMessageId] != *info.subId);
}

BytesPtr CBlockImpl::Encode()
{
    const CClassInfo& info = GetClassInfo();
    CEncoder encoder(NameOf("Encode()"), GetVersion(), KindOfBlock(info));
    if (info.header != kNoHeader) {
        encoder.WriteUnsigned(kBigEndian, info.GetIdWidth(), info.id);
        if (info.header == kLongHeader)
            encoder.WriteFiller(8);
        encoder.BeginSubBlockLength(kBigEndian, info.GetLengthWidth());
    }
    return EncodeFields(encoder);
}

std::size_t CBlockImpl::Decode(ByteView bytes)
{
    const CClassInfo& info = GetClassInfo();
    CDecoder decoder(NameOf("Decode()"), GetVersion(), KindOfBlock(info), bytes);
    Reset(decoder);
    if (info.header != kNoHeader) {
        decoder.ExpectSubBlockId(kBigEndian, info.GetIdWidth(), info.id);
        if (info.header == kLongHeader)
            decoder.SkipFiller(8);
        decoder.ReadSubBlockLength(kBigEndian, info.GetLengthWidth());
    }
    ReadFields(decoder);
    return decoder.CheckEnd();
}

} // namespace Orv::ServerApi
