#include "zv_server/helpers/exception.h"

namespace Orv::ServerApi {

void ThrowError(ErrorCode code, Inserts inserts, std::source_location where)
{
    throw CException(FormatLocation(where, "Error"), code, DescribeError(code, inserts));
}

void ThrowNotImplemented(std::source_location where)
{
    ThrowError(ZV_E_CODEC_NOT_IMPLEMENTED, {}, where);
}

void CheckIndex(std::size_t index, std::size_t size, CFunctionName name, std::source_location where)
{
    if (size == 0)
        ThrowError(ZV_E_CODEC_EMPTY_LIST, {name, index}, where);
    if (index >= size)
        ThrowError(ZV_E_CODEC_INDEX_RANGE, {name, index, size - 1}, where);
}

void CheckFieldPresent(bool present, CFunctionName name, std::source_location where)
{
    if (!present)
        ThrowError(ZV_E_CODEC_FIELD_ABSENT, {name}, where);
}

} // namespace Orv::ServerApi
