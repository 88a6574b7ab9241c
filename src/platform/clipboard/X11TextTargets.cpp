#include "platform/clipboard/X11TextTargets.h"

#include "platform/base/Utf8Text.h"

#include <cstdint>

namespace parlane::platform {

namespace {

// The code point of the valid sequence of `length` bytes at the start of `bytes`.
std::uint32_t codePoint(std::string_view bytes, std::size_t length)
{
    const auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[i])); };
    if (length == 1)
        return byte(0);
    std::uint32_t value = byte(0) & (0x7fu >> length);
    for (std::size_t i = 1; i < length; ++i)
        value = value << 6 | (byte(i) & 0x3f);
    return value;
}

// Each character of `utf8` as a code point (none for bytes that are not UTF-8) with its bytes.
template <typename Each>
void forEachCharacter(std::string_view utf8, Each each)
{
    while (!utf8.empty()) {
        std::size_t invalid = 1;
        const std::size_t length = utf8SequenceLength(utf8, &invalid);
        const std::size_t taken = length == 0 ? invalid : length;
        each(length == 0 ? std::optional<std::uint32_t>() : codePoint(utf8, length), utf8.substr(0, taken));
        utf8.remove_prefix(taken);
    }
}

std::optional<std::string> narrowed(std::string_view utf8, std::uint32_t highest)
{
    std::string bytes;
    bytes.reserve(utf8.size());
    bool whole = true;
    forEachCharacter(utf8, [&](std::optional<std::uint32_t> character, std::string_view) {
        if (!character || *character > highest)
            whole = false;
        else
            bytes += char(*character);
    });
    return whole ? std::optional(std::move(bytes)) : std::nullopt;
}

} // namespace

std::optional<std::string> latin1Of(std::string_view utf8)
{
    return narrowed(utf8, 0xff);
}

std::optional<std::string> asciiOf(std::string_view utf8)
{
    return narrowed(utf8, 0x7f);
}

std::string compoundTextOf(std::string_view utf8)
{
    static constexpr std::string_view kToUtf8 = "\x1b%G";
    // Back from UTF-8, then ASCII and Latin-1's right half designated again, as at the start.
    static constexpr std::string_view kBack = "\x1b%@\x1b(B\x1b-A";
    static constexpr std::string_view kReplacement = "\xef\xbf\xbd";
    std::string text;
    text.reserve(utf8.size());
    bool inUtf8 = false;
    forEachCharacter(utf8, [&](std::optional<std::uint32_t> character, std::string_view bytes) {
        // A NUL ends an element of a list of texts, and a reader starts each element in the initial state: it
        // goes outside any segment, or the characters after it would be read as Latin-1.
        const bool plain = character && (*character == '\0' || *character == '\t' || *character == '\n' ||
                                         (*character >= 0x20 && *character < 0x7f) ||
                                         (*character >= 0xa0 && *character <= 0xff));
        if (plain && inUtf8)
            text += kBack;
        else if (!plain && !inUtf8)
            text += kToUtf8;
        inUtf8 = !plain;
        if (plain)
            text += char(*character);
        else
            text += character ? bytes : kReplacement;
    });
    if (inUtf8)
        text += kBack;
    return text;
}

} // namespace parlane::platform
