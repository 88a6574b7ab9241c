/*
 * Decodes standard Base64 after dropping every character that is neither in the alphabet nor '='.
 * The kept text must be whole groups of four with at most two '=' at the very end. Each group
 * becomes a 24-bit value, of which one to three bytes are kept.
 */
#include "speech/diarization/offline/Base64.h"

#include <string>

namespace murmurik {

namespace {

// Alphabet position 0–63, or -1 for any other character, which the filter drops.
int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::optional<std::vector<std::uint8_t>> decodeBase64IgnoringUnknown(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text)
        if (c == '=' || sextet(c) >= 0)
            kept.push_back(c);
    if (kept.size() % 4 != 0)
        return std::nullopt;
    const auto firstPad = kept.find('=');
    const auto padding = firstPad == std::string::npos ? 0 : kept.size() - firstPad;
    // Everything from the first '=' on must be '=', so "AB=C" and "A===" are rejected; empty input
    // passes and yields an empty vector, not nothing.
    if (padding > 2 || (firstPad != std::string::npos && kept.find_first_not_of('=', firstPad) != std::string::npos))
        return std::nullopt;

    std::vector<std::uint8_t> bytes;
    bytes.reserve(kept.size() / 4 * 3);
    for (std::size_t i = 0; i < kept.size(); i += 4) {
        std::uint32_t group = 0;
        int valid = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            // '=' adds six zero bits so the real characters keep their positions: two real
            // characters give 12 bits and one byte, three give 18 bits and two bytes.
            const int value = kept[i + j] == '=' ? 0 : sextet(kept[i + j]);
            valid += kept[i + j] == '=' ? 0 : 1;
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (valid > 2)
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (valid > 3)
            bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

} // namespace murmurik
