#include "feature_sms/smscauses.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::uint8_t kLastCommonCause = 19;

constexpr std::array<std::uint8_t, 51> kGsmCauses{
    1,   8,   10,  11,  21,  22,  27,  28,  29,  30,  38,  41,  42,  47,  50,  69,  81,
    95,  96,  97,  98,  99,  111, 127, 128, 130, 131, 132, 133, 134, 139, 140, 141, 143,
    145, 148, 149, 150, 151, 160, 161, 162, 166, 223, 224, 225, 226, 227, 228, 229, 239,
};

} // namespace

ZvCode SmsCommonCauseToHResult(std::uint8_t cause) noexcept
{
    if (cause == 0)
        return 0;
    return cause <= kLastCommonCause ? ZV_E_SMS_COMMON_CAUSE + cause : ZV_E_SMS_COMMON_CAUSE;
}

ZvCode SmsGsmCauseToHResult(std::uint8_t cause) noexcept
{
    if (cause == 0)
        return 0;
    return std::ranges::binary_search(kGsmCauses, cause) ? ZV_E_SMS_GSM_CAUSE + cause : ZV_E_SMS_GSM_CAUSE;
}
