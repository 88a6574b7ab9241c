#pragma once
// Float-to-integer conversion that never wraps: NaN is 0 and values past the 64-bit
// range take its nearest end.
#include <cmath>
#include <cstdint>
#include <limits>

namespace murmurik {

// Truncates toward zero.
inline std::int64_t saturatingInt64(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is the first double past the range; -2^63 is the last one inside it.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

} // namespace murmurik
