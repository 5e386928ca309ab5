#pragma once

#include "message/bytes.h"
#include "zv_common/diagnostics/log.h"

#include <optional>

/// The call server's call id byte holds the id in its low three bits, and flags in the others.
constexpr long CallIdOf(long idByte) noexcept
{
    return idByte & 0x07;
}

/// Why a call has changed, as events tell it.
struct CCallCause
{
    long lowNibble = 0; ///< Of the byte ahead of the cause value.
    long highNibble = 0;
    long value = -1;
};

/// What a status indication of the call server says.
struct CCallStatus
{
    long idByte = 0;
    long status = 0;
    long mode = 0;
    std::optional<CCallCause> cause;
};

/// Nothing when `message` is another one. Otherwise logs "Call status indication received: ", and raises a
/// codec error when the message is faulty.
std::optional<CCallStatus> ReadCallStatus(Orv::ByteView message, IDLogInterface* log);
