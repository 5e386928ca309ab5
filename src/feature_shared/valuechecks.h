#pragma once

// What the checks of the value objects are made of. Each gives S_OK for a value that it accepts, else `code`.

#include "com/platform.h"

#include <algorithm>
#include <initializer_list>

constexpr HRESULT CheckBetween(long value, long minimum, long maximum, HRESULT code) noexcept
{
    return minimum <= value && value <= maximum ? S_OK : code;
}

constexpr HRESULT CheckOneOf(long value, std::initializer_list<long> accepted, HRESULT code) noexcept
{
    return std::ranges::find(accepted, value) != accepted.end() ? S_OK : code;
}
