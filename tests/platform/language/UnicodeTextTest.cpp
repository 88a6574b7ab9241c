/*
 * Exercises the Unicode helpers on UTF-8 text: counting and splitting user-perceived characters,
 * lowercasing, folding diacritics and canonical equality, trimming, and character classes. It also
 * checks the CodePoints walk, which yields each code point with its byte range and a validity
 * flag, turning malformed bytes into replacement characters.
 */
#include "platform/language/CodePoints.h"
#include "platform/language/UnicodeText.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace parlane::platform::unicode {
namespace {

TEST(UnicodeText, CountsUserPerceivedCharacters)
{
    struct Case {
        std::string text;
        std::size_t count;
    };
    // Counts are of user-perceived characters, not bytes or code points. A base letter with its
    // combining marks counts once, and so does a joined emoji sequence.
    for (const auto& c : std::initializer_list<Case>{
             {"", 0},
             {"abc", 3},
             {"a\r\nb", 3},                                                                   // CR LF is one character
             {"e\xCC\x81", 1},                                                                // e + combining acute
             {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1}, // family emoji
             {"caf\xC3\xA9!", 5},
             {"\r\r\n\r\n", 3},                                                             // CR, CR LF, CR LF
             {"ab\xCC\x81 c\xCC\x81\xCC\x81" "d", 5},                                         // marks join ASCII
             {"x\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA!", 4}, // two flags
             {"\xD8\x80" "12 3", 4}, // a prepended mark joins the digit after it
         })
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
    // The three-byte sequence between the letters is a piece of its own rather than joining either
    // letter, so there are three pieces.
    auto pieces = graphemes("a\xE2\x80\x8B"
                            "b");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1], "\xE2\x80\x8B");
    // Here the returned views, taken in order, join back into the input, with CR LF kept whole and
    // the combining mark kept with its letter.
    EXPECT_EQ(graphemes("a\r\nb\xCC\x81" "c"), (std::vector<std::string_view>{"a", "\r\n", "b\xCC\x81", "c"}));
}

TEST(UnicodeText, CaseFoldingAndEquivalence)
{
    // Lowercasing changes case only: the two-byte letter in the second word is expected unchanged.
    EXPECT_EQ(lowercased("\xC3\x89"
                         "COLE Stra\xC3\x9F"
                         "E"),
              "\xC3\xA9"
              "cole stra\xC3\x9F"
              "e");
    // Folding strips marks from precomposed letters and from a trailing combining mark alike,
    // keeping the base letters and their case.
    EXPECT_EQ(foldingDiacritics("Caf\xC3\xA9 a\xC3\xA7\xC3\xA3o"), "Cafe acao");
    EXPECT_EQ(foldingDiacritics("Cafe\xCC\x81"), "Cafe");
    // Precomposed and decomposed spellings are equal, but a letter without its mark is a different
    // text.
    EXPECT_TRUE(canonicallyEqual("Lu\xC3\xADsa", "Lui\xCC\x81sa"));
    EXPECT_FALSE(canonicallyEqual("Luisa", "Lu\xC3\xADsa"));
}

TEST(UnicodeText, Trimming)
{
    EXPECT_EQ(trimWhitespaceAndNewlines(" \t\n hi there \n\xE2\x80\xA8"), "hi there");
    // Spaces and tabs are trimmed, but the trim stops at the newline, which stays; the full
    // trimmer above drops newlines too.
    EXPECT_EQ(trimSpacesAndTabs(" \thi\n\t "), "hi\n");
    EXPECT_EQ(trimSpacesAndTabs("\xC2\xA0x\xC2\xA0"), "x"); // no-break space is a space separator
    EXPECT_EQ(trimWhitespaceAndNewlines(" \n "), "");
}

TEST(UnicodeText, CharacterClasses)
{
    EXPECT_TRUE(isLetter(U'\u00E7'));
    EXPECT_TRUE(isNumber(U'7'));
    EXPECT_TRUE(isNumber(U'\u00BD'));
    EXPECT_FALSE(isLetter(U'\''));
    EXPECT_FALSE(isNumber(U'-'));
    EXPECT_EQ(firstScalar("\xC3\xA9t\xC3\xA9"), U'\u00E9');
}

TEST(CodePoints, EachCodePointWithItsBytesAndMalformedBytesAsReplacement)
{
    struct Case {
        std::string text;
        std::vector<std::tuple<char32_t, std::size_t, bool>> expected; // value, end, valid
    };
    const std::vector<Case> cases{
        {"", {}},
        {"a b", {{U'a', 1, true}, {U' ', 2, true}, {U'b', 3, true}}},
        {"é\u3000𠀋", {{U'é', 2, true}, {U'\u3000', 5, true}, {U'𠀋', 9, true}}},
        {"a\x80"
         "b",
         {{U'a', 1, true}, {U'\uFFFD', 2, false}, {U'b', 3, true}}}, // a lone continuation byte
        {"\xF0\xA0\x80"
         "x",
         {{U'\uFFFD', 3, false}, {U'x', 4, true}}}, // a cut four-byte sequence
        {"\xE2\x82", {{U'\uFFFD', 2, false}}},      // cut at the text's end
    };
    for (const auto& c : cases) {
        std::vector<std::tuple<char32_t, std::size_t, bool>> got;
        std::size_t expectedStart = 0;
        // Offsets are in bytes, and each start must equal the previous end, from 0. A malformed
        // run becomes one invalid U+FFFD whose end shows the bytes it took: 1 for the lone
        // continuation byte, 3 for the cut sequence.
        for (const CodePoint& point : CodePoints(c.text)) {
            EXPECT_EQ(point.start, expectedStart) << c.text;
            expectedStart = point.end;
            got.emplace_back(point.value, point.end, point.valid);
        }
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

} // namespace
} // namespace parlane::platform::unicode
