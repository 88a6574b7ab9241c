#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Unicode text rules shared by the text-handling code: user-perceived characters (extended
// grapheme clusters), case mapping, canonical equivalence and character classes. Texts are
// UTF-8; slices returned point into the argument and keep its bytes as they are.
namespace parlane::platform::unicode {

// The text split into user-perceived characters.
std::vector<std::string_view> graphemes(std::string_view text);
// The slices would outlive a temporary string.
template <typename T>
requires std::same_as<T, std::string> std::vector<std::string_view> graphemes(T&& temporary)
= delete;
std::size_t graphemeCount(std::string_view text);

// Every byte below 0x80: one character per byte, except a CR LF pair.
bool isAscii(std::string_view text);

// The first code point of a UTF-8 text (U+FFFD for a malformed start, 0 for an empty text).
char32_t firstScalar(std::string_view text);

bool isLetter(char32_t c);
bool isNumber(char32_t c);
// Unicode white space, line breaks included.
bool isWhitespaceOrNewline(char32_t c);
// Space separators and the tab, no line breaks.
bool isSpaceOrTab(char32_t c);

std::string_view trimWhitespaceAndNewlines(std::string_view text);
std::string_view trimSpacesAndTabs(std::string_view text);

// Full lower-case mapping without a locale.
std::string lowercased(std::string_view text);
// Canonical composition (NFC): canonically equivalent texts become byte-equal.
std::string canonical(std::string_view text);
bool canonicallyEqual(std::string_view a, std::string_view b);
// Accents and other combining marks removed ("é" → "e"), result composed.
std::string foldingDiacritics(std::string_view text);

} // namespace parlane::platform::unicode
