#include "zv_server/helpers/ovk_impl.h"

#include "zv_server/helpers/exception.h"

namespace Orv::ServerApi {

BytesPtr CBaseImpl::GetData()
{
    return Share(m_rawData);
}

void CBaseImpl::SetData(ByteView /*bytes*/)
{
    ThrowNotImplemented();
}

void CBaseImpl::SetRawData(ByteView bytes)
{
    m_rawData.insert(m_rawData.end(), bytes.begin(), bytes.end());
}

bool CBaseImpl::TrySetData(ByteView bytes)
{
    if (IsOtherMessage(bytes))
        return false;

    try {
        SetData(bytes);
        return true;
    } catch (const CException& error) {
        switch (error.GetCode()) {
        case ZV_E_CODEC_NOT_IMPLEMENTED:
        case ZV_E_CODEC_SHORT_MESSAGE:
        case ZV_E_CODEC_WRONG_RESOURCE:
        case ZV_E_CODEC_WRONG_MESSAGE_ID:
        case ZV_E_CODEC_WRONG_VALUE:
            return false;
        default:
            return true;
        }
    }
}

} // namespace Orv::ServerApi
