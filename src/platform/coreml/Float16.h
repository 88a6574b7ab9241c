#pragma once
// IEEE 754 half-precision values stored as their 16 bits.
#include <cstdint>

namespace parlane::platform {

float halfToFloat(std::uint16_t half);
// Rounds to nearest, ties to even; overflow gives infinity, NaN stays NaN.
std::uint16_t floatToHalf(float value);

} // namespace parlane::platform
