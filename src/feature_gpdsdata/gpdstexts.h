#pragma once

// What the GPDS server's causes and indications mean, in the words of the events and error texts.

#include "message/bytes.h"

#include <cstdint>
#include <string>

/// "Invalid cause value." for a cause without a text.
std::string GetCauseText(std::uint8_t cause);
/// "Unknown detach type" for one above 7.
std::string GetDetachTypeText(std::uint8_t detachType);

/// The event of one indication.
struct CGpdsEvent
{
    long messageId = 0;
    long contextId = -1; ///< For an indication that names none, or does not decode.
    std::string text;
};

/// Of an indication of at least a service header. A message that its class does not take gives an event
/// without a text; one that the class takes but cannot decode throws.
CGpdsEvent DescribeIndication(Orv::ByteView message);
