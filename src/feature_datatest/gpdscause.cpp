#include "feature_datatest/gpdscause.h"

#include "texts/datatest_codes.h"

#include <algorithm>
#include <array>
#include <utility>

HRESULT GpdsCauseToHResult(std::uint8_t cause) noexcept
{
    // The codes were numbered as the causes became known, and so are in no order of the causes.
    constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 29> kCodes{{
        {0, 0x16},   {2, 0x00},   {3, 0x01},   {6, 0x02},   {7, 0x03},   {8, 0x04},
        {9, 0x05},   {10, 0x06},  {11, 0x07},  {12, 0x08},  {13, 0x09},  {14, 0x0A},
        {16, 0x0B},  {17, 0x0C},  {22, 0x0D},  {25, 0x1A},  {26, 0x1B},  {27, 0x1C},
        {29, 0x1D},  {30, 0x1E},  {111, 0x0E}, {247, 0x1F}, {249, 0x0F}, {250, 0x10},
        {251, 0x11}, {252, 0x12}, {253, 0x13}, {254, 0x14}, {255, 0x15},
    }};
    constexpr HRESULT kBlock = ZV_E_ATTACH_CAUSE_2;

    const auto* const found = std::ranges::find(kCodes, cause, &std::pair<std::uint8_t, std::uint8_t>::first);
    return found == kCodes.end() ? ZV_E_ATTACH_UNKNOWN_CAUSE : kBlock + found->second;
}
