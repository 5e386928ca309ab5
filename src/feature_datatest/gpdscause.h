#pragma once

#include "com/platform.h"

#include <cstdint>

/// The code for the cause with which the GPDS server refused an attach. A cause without a text of its own
/// gives ZV_E_ATTACH_UNKNOWN_CAUSE, whose text takes the cause as its insert.
HRESULT GpdsCauseToHResult(std::uint8_t cause) noexcept;
