#include "zv_common/diagnostics/messagetext.h"

#include "message/header.h"
#include "zv_common/diagnostics/resourcelibrary.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace Orv {

std::string FormatBytesAsHex(ByteView bytes)
{
    constexpr std::size_t kMaxBytes = 100;
    constexpr std::string_view kDigits = "0123456789abcdef";

    std::string text;
    for (const std::uint8_t byte : bytes.first(std::min(bytes.size(), kMaxBytes))) {
        if (!text.empty())
            text += ',';
        text += {kDigits[byte >> 4U], kDigits[byte & 0xFU]};
    }
    return bytes.size() > kMaxBytes ? text + "|Truncated|" : text;
}

std::string FormatBytesAsHex(Communication::CMessageInterface& message)
{
    const BytesPtr bytes = message.GetData();
    return FormatBytesAsHex(Communication::WithoutSecrets(*bytes, message.GetSecrets()));
}

std::string GetResourceName(ByteView message)
{
    const Com::CLibrary names = LoadResourceLibrary(GetSiblingLibraryPath(L"zv_utility_lib.dll"));
    std::array<char, 256> name{};
    // A server without a name keeps the empty one.
    if (names && message.size() > Header::kResource)
        LoadStringA(names.get(), message[Header::kResource], name.data(), static_cast<int>(name.size()));
    return name.data();
}

CRefusal::CRefusal(Communication::CMessageInterface& requestMessage,
                   Communication::CMessageInterface* responseMessage)
    : server(GetResourceName(*requestMessage.GetData())),
      request(FormatBytesAsHex(requestMessage)),
      response(responseMessage ? FormatBytesAsHex(*responseMessage) : "")
{}

} // namespace Orv
