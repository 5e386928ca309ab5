#pragma once

#include "texts/transport_codes.h"
#include "zv_common/diagnostics/errorreport.h"
#include "zv_common/diagnostics/exceptions.h"

namespace Orv::Communication {

/// The transport's success. It is not S_OK, so test results with SUCCEEDED and never pass one on to a client.
inline constexpr HRESULT kStreamOk = 0x04000000;

/// Like HResultFromCurrentException, but a codec error keeps its own code and text.
HRESULT HResultFromStreamException(IDLogInterface* log) noexcept;

/// The frame of a transport method: traces it, and turns what it throws into its result.
template <class Body>
HRESULT GuardedTransport(const char* function, IDLogInterface* log, Body&& body) noexcept
{
    const CFunctionTrace trace(function, log);
    try {
        body();
        return kStreamOk;
    } catch (...) {
        return HResultFromStreamException(log);
    }
}

/// Reports a transport code and throws it.
[[noreturn]] void ThrowStreamError(IDLogInterface* log, HRESULT code, Inserts inserts = {},
                                   Location where = Location::current());

} // namespace Orv::Communication
