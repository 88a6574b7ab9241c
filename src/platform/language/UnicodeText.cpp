/*
 * Implements the Unicode helpers over UTF-8 with ICU. Grapheme splitting first scans for stretches
 * that hold non-ASCII bytes and hands only those to a per-thread ICU character break iterator;
 * graphemes and graphemeCount both go through that path. Lower-casing, NFC composition and
 * diacritic folding convert to ICU's UTF-16 UnicodeString and back, each taking an ASCII shortcut
 * first. Trimming walks code points from the front and whole scalars from the back, stopping at
 * the first character the predicate rejects or at malformed UTF-8.
 */
#include "platform/language/UnicodeText.h"

#include "platform/language/CodePoints.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>
#include <stdexcept>

namespace parlane::platform::unicode {

namespace {

icu::BreakIterator& characterIterator()
{
    // One iterator per thread, made on first use: setText changes its state, so a shared one could
    // not serve two threads at once. If ICU cannot make it, the call throws.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !made)
            throw std::runtime_error("ICU character break iterator unavailable");
        return made;
    }();
    return *iterator;
}

template <typename Visit>
void forEachGraphemeByRules(std::string_view text, Visit&& visit)
{
    if (text.empty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    // The UText wraps the bytes without copying, so the iterator's boundaries are byte offsets
    // into `text` and substr can slice it directly.
    utext_openUTF8(&ut, text.data(), int64_t(text.size()), &status);
    auto& iterator = characterIterator();
    iterator.setText(&ut, status);
    // If ICU cannot take the text, the whole piece is reported as a single character.
    if (U_FAILURE(status)) {
        utext_close(&ut);
        visit(text);
        return;
    }
    // first() is offset 0, and each next() gives the end of one cluster, up to the text's size,
    // after which DONE ends the loop.
    int32_t start = iterator.first();
    for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; start = end, end = iterator.next())
        visit(text.substr(std::size_t(start), std::size_t(end - start)));
    utext_close(&ut);
}

// Every rule that joins two characters into one involves a character outside ASCII, except CR LF: two other ASCII
// characters always have a boundary between them. Only the stretches between such boundaries that hold other
// characters go through the break rules, which cost far more per character.
template <typename Visit>
void forEachGrapheme(std::string_view text, Visit&& visit)
{
    const auto ascii = [&](std::size_t at) { return static_cast<unsigned char>(text[at]) < 0x80; };
    std::size_t start = 0;
    while (start < text.size()) {
        // The piece grows until two ASCII bytes meet that are not CR then LF, a sure boundary. For
        // example, "ab" gives "a" and "b" without ICU, while "aé!" stays one piece for the break
        // rules because no two ASCII bytes touch.
        std::size_t end = start + 1;
        bool plain = ascii(start);
        for (; end < text.size(); ++end) {
            const bool here = ascii(end);
            if (plain && here && !(text[end - 1] == '\r' && text[end] == '\n'))
                break;
            plain = here;
        }
        const std::string_view piece = text.substr(start, end - start);
        // A piece of ASCII alone is one character, or CR LF.
        if (isAscii(piece))
            visit(piece);
        else
            forEachGraphemeByRules(piece, visit);
        start = end;
    }
}

// The normalizers are ICU singletons that callers never free; failing to get one throws.
const icu::Normalizer2& nfc()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !normalizer)
        throw std::runtime_error("ICU NFC normalizer unavailable");
    return *normalizer;
}

const icu::Normalizer2& nfd()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !normalizer)
        throw std::runtime_error("ICU NFD normalizer unavailable");
    return *normalizer;
}

std::string toUtf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString fromUtf8(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

// Steps back over the final UTF-8 sequence and sets `start` to its first byte, e.g. "aé" (3 bytes)
// returns U+00E9 with start 1. U8_PREV gives a negative value for a malformed ending, returned as
// U+FFFD.
char32_t lastScalar(std::string_view text, std::size_t& start)
{
    int32_t index = int32_t(text.size());
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, index, c);
    start = std::size_t(index);
    return c < 0 ? U'\uFFFD' : char32_t(c);
}

template <typename Predicate>
std::string_view trimmed(std::string_view text, Predicate keepTrimming)
{
    // The front loop moves `front` past each leading code point the predicate keeps and stops at
    // the first malformed sequence.
    std::size_t front = 0;
    for (const auto& c : CodePoints(text)) {
        if (!c.valid || !keepTrimming(c.value))
            break;
        front = c.end;
    }
    text.remove_prefix(front);
    // The back loop drops whole scalars from the end, so the slice never ends inside a multi-byte
    // sequence; an ending U+FFFD, real or from malformed bytes, stops it.
    while (!text.empty()) {
        std::size_t start = 0;
        char32_t c = lastScalar(text, start);
        if (c == U'\uFFFD' || !keepTrimming(c))
            break;
        text = text.substr(0, start);
    }
    return text;
}

} // namespace

bool isAscii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

std::vector<std::string_view> graphemes(std::string_view text)
{
    std::vector<std::string_view> out;
    // One slot per byte, the most characters a text can hold.
    out.reserve(text.size());
    forEachGrapheme(text, [&](std::string_view g) { out.push_back(g); });
    return out;
}

std::size_t graphemeCount(std::string_view text)
{
    // Plain ASCII without CR LF pairs has one character per byte.
    if (isAscii(text) && text.find("\r\n") == std::string_view::npos)
        return text.size();
    std::size_t count = 0;
    forEachGrapheme(text, [&](std::string_view) { ++count; });
    return count;
}

char32_t firstScalar(std::string_view text)
{
    CodePoints codePoints(text);
    const auto first = codePoints.begin();
    // An empty text gives 0.
    return first == codePoints.end() ? 0 : first->value;
}

bool isLetter(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC);
}

bool isNumber(char32_t c)
{
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhitespaceOrNewline(char32_t c)
{
    return u_isUWhiteSpace(UChar32(c));
}

bool isSpaceOrTab(char32_t c)
{
    // U_SPACE_SEPARATOR is category Zs, such as the space and no-break space; line and paragraph
    // separators belong to other categories, and the tab is a control, so it is tested by hand.
    return c == U'\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

std::string_view trimWhitespaceAndNewlines(std::string_view text)
{
    return trimmed(text, isWhitespaceOrNewline);
}

std::string_view trimSpacesAndTabs(std::string_view text)
{
    return trimmed(text, isSpaceOrTab);
}

std::string lowercased(std::string_view text)
{
    // For ASCII, shifting A to Z by one byte gives the same result as the full mapping.
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString unicode = fromUtf8(text);
    // The root locale applies no language-specific rules, so "I" always becomes "i".
    unicode.toLower(icu::Locale::getRoot());
    return toUtf8(unicode);
}

std::string canonical(std::string_view text)
{
    // ASCII holds nothing to compose, so it is already in NFC.
    if (isAscii(text))
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString composed = nfc().normalize(fromUtf8(text), status);
    // If normalization fails, the original bytes are returned unchanged.
    return U_FAILURE(status) ? std::string(text) : toUtf8(composed);
}

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    // Equal bytes skip both normalizations.
    return a == b || canonical(a) == canonical(b);
}

std::string foldingDiacritics(std::string_view text)
{
    if (isAscii(text))
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    // Decomposition splits "é" into "e" and U+0301, so dropping nonspacing marks (category Mn)
    // leaves "e". The final NFC puts back together what was decomposed and kept, such as Hangul
    // syllables.
    icu::UnicodeString decomposed = nfd().normalize(fromUtf8(text), status);
    if (U_FAILURE(status))
        return std::string(text);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            kept.append(c);
        // U16_LENGTH steps over a surrogate pair as one code point.
        i += U16_LENGTH(c);
    }
    icu::UnicodeString composed = nfc().normalize(kept, status);
    // If recomposition fails, the decomposed text without its marks is returned.
    return U_FAILURE(status) ? toUtf8(kept) : toUtf8(composed);
}

} // namespace parlane::platform::unicode
