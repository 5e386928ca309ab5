#include "feature_calltest2/callcauses.h"

#include "texts/calltest_codes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr long kGsmCauseType = 3;
constexpr HRESULT kCallCauseBase = static_cast<HRESULT>(0x841C0120);
constexpr HRESULT kNoCause = static_cast<HRESULT>(0x841C0142);
constexpr HRESULT kVipFailureBase = static_cast<HRESULT>(0x841C01A0);
constexpr HRESULT kUnknownVipFailure = static_cast<HRESULT>(0x841C01AF);
constexpr long kLastVipFailure = 14;

// The GSM causes in the order of their codes; 96 to 102 follow one another.
constexpr std::array<std::pair<long, unsigned>, 48> kGsmCauses{{
    {1, 0x150},  {3, 0x151},   {6, 0x152},   {8, 0x153},   {16, 0x154},  {17, 0x155},  {18, 0x156},
    {19, 0x157}, {21, 0x158},  {22, 0x159},  {26, 0x16A},  {27, 0x16B},  {28, 0x16C},  {29, 0x16D},
    {30, 0x16E}, {31, 0x16F},  {34, 0x170},  {38, 0x171},  {41, 0x172},  {42, 0x173},  {43, 0x174},
    {44, 0x175}, {47, 0x176},  {49, 0x177},  {50, 0x178},  {55, 0x179},  {57, 0x17A},  {58, 0x17B},
    {63, 0x17C}, {65, 0x17D},  {68, 0x17E},  {69, 0x17F},  {70, 0x180},  {79, 0x181},  {81, 0x182},
    {87, 0x183}, {88, 0x184},  {91, 0x185},  {95, 0x186},  {96, 0x187},  {97, 0x188},  {98, 0x189},
    {99, 0x18A}, {100, 0x18B}, {101, 0x18C}, {102, 0x18D}, {111, 0x18E}, {127, 0x18F},
}};

constexpr HRESULT FeatureCode(unsigned low) noexcept
{
    return static_cast<HRESULT>(0x841C0000U | low);
}

} // namespace

HRESULT CallCauseToHResult(long causeType, long cause) noexcept
{
    if (causeType == kGsmCauseType) {
        const auto* const found = std::ranges::find(kGsmCauses, cause, &std::pair<long, unsigned>::first);
        return found != kGsmCauses.end() ? FeatureCode(found->second) : ZV_E_CALL_UNKNOWN_CAUSE;
    }

    // The server has no code for cause 25.
    constexpr long kSkipped = 25;
    constexpr long kLast = 34;
    if (cause == -1)
        return kNoCause;
    if (cause < 0 || cause == kSkipped || cause > kLast)
        return ZV_E_CALL_UNKNOWN_CAUSE;
    return kCallCauseBase + cause - (cause > kSkipped ? 1 : 0);
}

HRESULT VipFailureToHResult(long failure) noexcept
{
    return failure >= 1 && failure <= kLastVipFailure ? kVipFailureBase + failure : kUnknownVipFailure;
}
