/*
 * Turns a signed byte count into text in decimal units. The value is rounded to each unit's number
 * of decimals and moves on to the next unit when the rounding reaches 1000.
 */
#include "platform/base/ByteCountText.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace parlane::platform {

namespace {

// Groups the integer part by thousands ("1,234").
std::string grouped(std::string digits)
{
    std::string out;
    int count = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        // "1234" is read from the end as 4, 3 and 2, then a comma goes in before 1, giving
        // "1,234".
        if (count > 0 && count % 3 == 0)
            out.insert(out.begin(), ',');
        out.insert(out.begin(), *it);
        ++count;
    }
    return out;
}

std::string numberText(double value, int decimals)
{
    std::string text = fmt::format("{:.{}f}", value, decimals);
    auto dot = text.find('.');
    std::string whole = dot == std::string::npos ? text : text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    // "1.50" becomes "1.5", and "1.0" becomes "1".
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    whole = grouped(whole);
    return fraction.empty() ? whole : whole + "." + fraction;
}

} // namespace

std::string byteCountText(std::int64_t bytes)
{
    if (bytes == 0)
        return "Zero KB";
    const std::string sign = bytes < 0 ? "-" : "";
    // Magnitude as unsigned so that the smallest 64-bit value does not overflow.
    std::uint64_t magnitude = bytes < 0 ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    if (magnitude < 1000)
        return sign + std::to_string(magnitude) + (magnitude == 1 ? " byte" : " bytes");

    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const int decimals[] = {0, 1, 2, 2, 2, 2};
    // For 1,234,567 bytes, 1234.567 KB rounds to 1235, so the loop moves on to 1.234567 MB, shown
    // as "1.2 MB".
    double value = static_cast<double>(magnitude) / 1000.0;
    int unit = 0;
    // EB is the last unit. The largest 64-bit count is about 9.2 EB, so no larger unit is needed.
    while (unit < 5) {
        // Rounding can carry into the next unit (999,999 bytes is 1 MB, not 1,000 KB).
        double scale = std::pow(10.0, decimals[unit]);
        double rounded = std::round(value * scale) / scale;
        if (rounded < 1000.0)
            break;
        value /= 1000.0;
        ++unit;
    }
    return sign + numberText(value, decimals[unit]) + " " + units[unit];
}

} // namespace parlane::platform
