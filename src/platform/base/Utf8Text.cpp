/*
 * Checks the one UTF-8 sequence at the front of a byte run against the well-formed ranges: the
 * lead byte fixes the length and may narrow the range of the second byte, and each further byte
 * must then be a continuation byte in 0x80 to 0xBF.
 */
#include "platform/base/Utf8Text.h"

#include <cstdint>

namespace parlane::platform {

std::size_t utf8SequenceLength(std::string_view bytes, std::size_t* invalid)
{
    const auto b0 = std::uint8_t(bytes[0]);
    std::size_t length;
    std::uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
    // Counts one byte for each continuation byte that passes, so on a failure it covers the lead
    // byte and those that passed: E2 82 41 gives length 3, accepts 0x82 (invalid 2), fails at 0x41
    // and returns 0 with invalid still 2.
    if (invalid)
        *invalid = 1;
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        length = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0; // no overlong forms
        if (b0 == 0xED)
            high = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F;
    } else
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size())
            return 0;
        const auto b = std::uint8_t(bytes[i]);
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF))
            return 0;
        if (invalid)
            *invalid = i + 1;
    }
    return length;
}

} // namespace parlane::platform
