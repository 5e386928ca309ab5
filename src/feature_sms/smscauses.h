#pragma once

// The codes of the causes with which the SMS server reports a message that it could not send.

#include "texts/sms_codes.h"

#include <cstdint>

/// The SMS server's own causes (cause type 0): 1 to 19 each have a code, any other gives
/// ZV_E_SMS_COMMON_CAUSE. Cause 0 is success, and gives 0.
ZvCode SmsCommonCauseToHResult(std::uint8_t cause) noexcept;

/// The network's causes (any other cause type): those with a code of their own, or else ZV_E_SMS_GSM_CAUSE.
/// Cause 0 is success, and gives 0.
ZvCode SmsGsmCauseToHResult(std::uint8_t cause) noexcept;
