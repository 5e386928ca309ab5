#pragma once

#include "message/header.h"
#include "zv_server/helpers/generated.h"

#include <optional>
#include <source_location>

namespace Orv::ServerApi {

template <class Response>
std::optional<Response> DecodeCommonResponse(ByteView bytes)
{
    // The version responses come this way too, and must not pay for three errors.
    if (bytes[Header::kSubMessageId] != Response::kInfo.subId)
        return std::nullopt;

    try {
        Response response;
        response.SetData(bytes);
        return response;
    } catch (const CException&) {
        return std::nullopt;
    }
}

/// Raises when a server answered with one of its common error responses in place of the expected message.
template <class NotIdentified, class NotReachable, class NotAuthenticated>
void CheckCommonResponse(ByteView bytes, std::source_location where = std::source_location::current())
{
    if (bytes.size() <= Header::kSubMessageId || bytes[Header::kMessageId] != Header::kCommonMessageId)
        return;

    const std::uint8_t resource = bytes[Header::kResource];
    if (const auto response = DecodeCommonResponse<NotIdentified>(bytes)) {
        ThrowError(ZV_E_CODEC_SERVICE_NOT_IDENTIFIED,
                   {resource, response->GetNotServedMessageid(), response->GetNotServedSubmessageid()},
                   where);
    }
    if (const auto response = DecodeCommonResponse<NotReachable>(bytes))
        ThrowError(ZV_E_CODEC_ENTITY_NOT_REACHABLE, {resource, response->GetNotDeliveredMessageid()}, where);
    if (DecodeCommonResponse<NotAuthenticated>(bytes))
        ThrowError(ZV_E_CODEC_SERVICE_NOT_AUTHENTICATED, {}, where);
}

} // namespace Orv::ServerApi
