/*
 * Converts between float and IEEE 754 half precision by moving bits. Each direction splits the
 * value into sign, exponent and mantissa, rebiases the exponent between 127 and 15, and shifts the
 * mantissa between 23 and 10 bits. Zero, subnormals, infinity and NaN each take their own path.
 * Both functions copy the float's bits through memcpy rather than a pointer cast.
 */
#include "platform/coreml/Float16.h"

#include <cstring>

namespace parlane::platform {

float halfToFloat(std::uint16_t half)
{
    // The half's sign, bit 15, moves to float bit 31.
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal: shift until the leading one reaches the implicit bit.
            exponent = 127 - 15 + 1;
            while ((mantissa & 0x400u) == 0) {
                mantissa <<= 1;
                --exponent;
            }
            mantissa &= 0x3FFu;
            bits = sign | (exponent << 23) | (mantissa << 13);
        }
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint16_t floatToHalf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 0xFF)
        return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u : 0u));
    const int halfExponent = static_cast<int>(exponent) - 127 + 15;
    if (halfExponent >= 0x1F)
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    // Too small for a normal half: the implicit one is restored and the 24-bit mantissa shifted
    // right by 14 - halfExponent, so 2^-15 (halfExponent 0) gives 0x800000 >> 14 = 0x200; below
    // -10 every value rounds to zero.
    if (halfExponent <= 0) {
        if (halfExponent < -10)
            return sign;
        mantissa |= 0x800000u;
        const int shift = 14 - halfExponent;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t remainder = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        // Rounds half to even on the bits shifted out; a carry from 0x3FF gives 0x400, the
        // smallest normal half.
        if (remainder > halfway || (remainder == halfway && (half & 1u)))
            ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    // For 1.0f, exponent 127 gives halfExponent 15 and so 0x3C00; the 13 dropped bits are rounded
    // with 0x1000 as the halfway point.
    std::uint32_t half = (static_cast<std::uint32_t>(halfExponent) << 10) | (mantissa >> 13);
    const std::uint32_t remainder = mantissa & 0x1FFFu;
    if (remainder > 0x1000u || (remainder == 0x1000u && (half & 1u)))
        ++half; // may carry into the exponent, which is the right result (up to infinity)
    return static_cast<std::uint16_t>(sign | half);
}

} // namespace parlane::platform
