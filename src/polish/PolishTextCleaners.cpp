/*
 * Strips what a model wraps around its answer in four passes: markers cut as exact substrings,
 * zero-width characters dropped grapheme by grapheme, em dashes rewritten by ICU regexes, and last
 * an announcing first line. Each pass takes and returns the string. The invisible-character,
 * em-dash and preamble passes first make a cheap check and return their input unchanged when it
 * finds nothing to do. cleanPolishOutput chains the passes.
 */
#include "polish/PolishTextCleaners.h"

#include "platform/language/UnicodeText.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace parlane {

namespace unicode = platform::unicode;

namespace {

constexpr std::string_view zeroWidthSpace = "\u200B";
constexpr std::string_view zeroWidthNonJoiner = "\u200C";
constexpr std::string_view zeroWidthJoiner = "\u200D";
constexpr std::string_view byteOrderMark = "\uFEFF";

bool isInvisible(std::string_view character)
{
    return character == zeroWidthSpace || character == zeroWidthNonJoiner || character == zeroWidthJoiner ||
        character == byteOrderMark;
}

// A byte-level pre-check: when no triple matches, stripInvisibleCharacters returns the text
// without walking graphemes. The bound i + 2 < size keeps all three reads in range, so text
// shorter than three bytes always gives false.
bool mayHoldInvisible(std::string_view text)
{
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        auto a = static_cast<unsigned char>(text[i]);
        auto b = static_cast<unsigned char>(text[i + 1]);
        auto c = static_cast<unsigned char>(text[i + 2]);
        if ((a == 0xE2 && b == 0x80 && c >= 0x8B && c <= 0x8D) || (a == 0xEF && b == 0xBB && c == 0xBF))
            return true;
    }
    return false;
}

constexpr std::array<std::string_view, 17> preamblePrefixes{
    "here's the cleaned",
    "here is the cleaned",
    "here are the cleaned",
    "here's the polished",
    "here is the polished",
    "here's the formatted",
    "here is the formatted",
    "here's your cleaned",
    "cleaned text:",
    "cleaned version:",
    "cleaned transcript:",
    "polished text:",
    "polished version:",
    "formatted text:",
    "output:",
    "result:",
    "transcript:",
};

// Compared with the trimmed first line's grapheme count: a line of 79 may still be dropped, a line
// of 80 never is.
constexpr std::size_t longestPreamble = 79;

struct Rewrite {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString replacement;
};

// The patterns are compiled once, on first use, and applied in table order; a pattern that fails
// to compile throws out of that call.
const std::vector<Rewrite>& emDashRewrites()
{
    static const std::vector<Rewrite> rewrites = [] {
        const std::pair<const char*, const char*> table[] = {
            {"(?m)^([ \\t]*)\u2014[ \\t]*", "$1- "}, // a dash opening a line is a list marker
            {"[ \\t]*\u2014[ \\t]*", ", "},          // any other dash becomes a comma
            {"[,;:][ \\t]*,", ","},                  // no comma after a comma, semicolon or colon
            {",[ \\t]*([.!?])", "$1"},               // no comma before a sentence end
        };
        std::vector<Rewrite> made;
        for (auto [pattern, replacement] : table) {
            UParseError parseError;
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexPattern> compiled(
                icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
            if (U_FAILURE(status))
                throw std::runtime_error("em dash pattern does not compile");
            made.push_back({std::move(compiled), icu::UnicodeString::fromUTF8(replacement)});
        }
        return made;
    }();
    return rewrites;
}

} // namespace

// A \n right after \r is skipped: in "a\r\nb\nc" the search passes offset 2 and returns 4. A lone
// \r never counts as a break.
std::size_t findLineBreak(std::string_view text, std::size_t from)
{
    for (std::size_t at = text.find('\n', from); at != std::string_view::npos; at = text.find('\n', at + 1))
        if (at == 0 || text[at - 1] != '\r')
            return at;
    return std::string_view::npos;
}

std::string removePolishMarkers(std::string text)
{
    for (std::string_view marker : polishOutputMarkers) {
        std::size_t at = text.find(marker);
        if (at == std::string::npos)
            continue;
        std::string kept;
        kept.reserve(text.size());
        std::size_t from = 0;
        for (; at != std::string::npos; at = text.find(marker, from)) {
            kept.append(text, from, at - from);
            from = at + marker.size();
        }
        kept.append(text, from);
        text = std::move(kept);
    }
    return text;
}

std::string stripInvisibleCharacters(std::string text)
{
    if (!mayHoldInvisible(text))
        return text;
    std::string kept;
    kept.reserve(text.size());
    // Only whole graphemes equal to one invisible character are dropped, so a joiner inside a
    // larger cluster stays.
    for (std::string_view character : unicode::graphemes(text))
        if (!isInvisible(character))
            kept.append(character);
    return kept;
}

std::string dropPreambleLine(std::string text)
{
    std::size_t lineEnd = findLineBreak(text);
    if (lineEnd == std::string::npos)
        return text;
    std::string_view firstLine = unicode::trimSpacesAndTabs(std::string_view(text).substr(0, lineEnd));
    if (unicode::graphemeCount(firstLine) > longestPreamble)
        return text;
    // After lowercasing, "Here is the cleaned text:" starts with "here is the cleaned"; matching
    // any one listed prefix is enough.
    std::string lowered = unicode::canonical(unicode::lowercased(firstLine));
    bool announces = false;
    for (std::string_view prefix : preamblePrefixes)
        announces = announces || std::string_view(lowered).starts_with(prefix);
    if (!announces)
        return text;
    std::string_view rest = std::string_view(text).substr(lineEnd + 1);
    if (rest.empty())
        return text;
    // Leading white space of the rest goes; trailing white space is not ours to touch.
    std::string_view trimmedRest = unicode::trimWhitespaceAndNewlines(rest);
    // When the rest is only white space, leading covers all of it and the result is empty.
    // Otherwise the offset is where the trimmed view starts inside rest.
    std::size_t leading = trimmedRest.empty() ? rest.size() : std::size_t(trimmedRest.data() - rest.data());
    return std::string(rest.substr(leading));
}

std::string cleanEmDashes(std::string text)
{
    // Text without an em dash skips the UTF-16 conversion and all regex passes.
    if (text.find("\u2014") == std::string::npos)
        return text;
    icu::UnicodeString working = icu::UnicodeString::fromUTF8(text);
    // Each rule runs on the previous rule's output: "end —." becomes "end, ." then "end."; "yes: —
    // no" becomes "yes:, no" then "yes, no"; an indented dash opening a line becomes "- ".
    for (const Rewrite& rewrite : emDashRewrites()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(rewrite.pattern->matcher(working, status));
        // Any ICU failure returns the original text, discarding the rewrites already applied.
        if (U_FAILURE(status))
            return text;
        icu::UnicodeString replaced = matcher->replaceAll(rewrite.replacement, status);
        if (U_FAILURE(status))
            return text;
        working = replaced;
    }
    std::string out;
    working.toUTF8String(out);
    return out;
}

std::string cleanPolishOutput(std::string text)
{
    // The preamble test runs last, so markers and invisible characters no longer sit before the
    // first line's words, where they would defeat the prefix match.
    return dropPreambleLine(cleanEmDashes(stripInvisibleCharacters(removePolishMarkers(std::move(text)))));
}

} // namespace parlane
