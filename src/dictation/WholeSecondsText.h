#pragma once

#include <climits>
#include <cmath>
#include <string>

namespace parlane {

// A number of seconds as the plain whole number a take's messages show: halves away from zero, values beyond
// the range of a 64-bit integer held at its ends, NaN as 0, so that no value reaches an undefined conversion.
inline std::string wholeSecondsText(double seconds)
{
    if (std::isnan(seconds))
        return "0";
    const double rounded = std::round(seconds);
    if (rounded >= 9223372036854775807.0)
        return std::to_string(LLONG_MAX);
    if (rounded <= -9223372036854775808.0)
        return std::to_string(LLONG_MIN);
    return std::to_string(static_cast<long long>(rounded));
}

} // namespace parlane
