/*
 * Lowercases only A-Z and leaves every other byte as it is, so UTF-8 sequences are never altered.
 */
#include "platform/base/AsciiText.h"

#include <algorithm>

namespace parlane::platform {

namespace {

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string asciiLowercased(std::string text)
{
    for (char& c : text)
        c = asciiLower(c);
    return text;
}

bool asciiSameLetters(std::string_view a, std::string_view b)
{
    // Texts of different lengths compare unequal.
    return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

} // namespace parlane::platform
