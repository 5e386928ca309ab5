#pragma once

// Asks a server for the protocol version that selects its message layouts. Both throw, and wait for
// `milliseconds` or else the stream's own time-out.

#include "zv_common/communicationstream/orvcommunicationstream.h"
#include "zv_server/helpers/xasversion.h"

#include <optional>

Orv::ServerApi::CXasVersion QuerySocketServerVersion(Orv::Communication::CStream& stream,
                                                     std::optional<DWORD> milliseconds = std::nullopt);
Orv::ServerApi::CXasVersion QueryGpdsServerVersion(Orv::Communication::CStream& stream,
                                                   std::optional<DWORD> milliseconds = std::nullopt);
