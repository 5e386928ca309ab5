#pragma once

// Phone messages as text for error reports.

#include "message/messageinterface.h"

#include <string>

namespace Orv {

/// "00,00,10,09", cut off after 100 bytes.
std::string FormatBytesAsHex(ByteView bytes);
/// The same for a message, with its secrets as 00.
std::string FormatBytesAsHex(Communication::CMessageInterface& message);

/// The name of the server that a message is for or from. Empty when it is not known.
std::string GetResourceName(ByteView message);

/// The three inserts with which a request that the phone refused is reported.
struct CRefusal
{
    /// Without a response, its insert is empty.
    CRefusal(Communication::CMessageInterface& requestMessage,
             Communication::CMessageInterface* responseMessage);

    std::string server;
    std::string request;
    std::string response;
};

} // namespace Orv
