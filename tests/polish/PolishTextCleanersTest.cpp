/*
 * Tests the cleaners run on model output and the streaming filter that applies them as pieces
 * arrive. cleanPolishOutput drops a short first line that reads as a preamble, removes chat
 * markers and invisible characters, and rewrites one multi-byte punctuation sequence.
 * PolishOutputFilter holds back the head of a stream until its first line ends, so the same
 * preamble rule can act on it.
 */
#include "polish/PolishOutputFilter.h"
#include "polish/PolishTextCleaners.h"

#include <gtest/gtest.h>

namespace parlane {
namespace {

struct Case {
    std::string in;
    std::string out;
};

TEST(PolishTextCleaners, CleanPolishOutput)
{
    // A preamble and the blank lines after it go only once something non-blank follows, and the
    // label match ignores case and surrounding whitespace. The rewritten sequence becomes a comma
    // between words and a hyphen at a line start, and it vanishes before punctuation or after a
    // comma. The spaced-comma tidying in the second-to-last case happens only in text that held
    // that sequence.
    for (const auto& c : std::initializer_list<Case>{
             {"Here is the cleaned text:\n\nHello there.", "Hello there."},
             {"  HERE'S THE POLISHED VERSION:\t\n \nHi", "Hi"},
             {"transcript: hi\nThe text", "The text"}, // lower-case prefix is a preamble line
             {"Here\xE2\x80\x99s the cleaned text:\nHi",
              "Here\xE2\x80\x99s the cleaned text:\nHi"},                    // typographic apostrophe
             {"Here is the cleaned text:\n", "Here is the cleaned text:\n"}, // nothing after it yet
             {"Here is the cleaned text:\n \n", ""},
             {"Output: fine", "Output: fine"},
             {"Result: x\r\nmore", "Result: x\r\nmore"}, // CR LF does not end the first line
             {"<|im_start|>assistant\nHi<|im_end|>", "\nHi"},
             {"<think></think>A TRANSCRIPT: b transcript: c", "A  b transcript: c"},
             {"\xEF\xBB\xBFHi\xE2\x80\x8B there", "Hi there"},
             {"Sure \xE2\x80\x94 let's go.", "Sure, let's go."},
             {"\xE2\x80\x94 item\n  \xE2\x80\x94 sub", "- item\n  - sub"},
             {"Yes \xE2\x80\x94.", "Yes."},
             {"a, \xE2\x80\x94 b", "a, b"},
             {"x , , y , . \xE2\x80\x94 z", "x , y ., z"},
             {"no dash , , here , .", "no dash , , here , ."},
         })
        EXPECT_EQ(cleanPolishOutput(c.in), c.out) << c.in;
}

TEST(PolishTextCleaners, PreambleLengthLimit)
{
    // 79 characters after trimming is short enough; 80 is not.
    std::string line79 = "Output:" + std::string(72, 'x');
    std::string line80 = line79 + "x";
    // Leading spaces are trimmed before counting, so this line still counts as 79 characters.
    EXPECT_EQ(dropPreambleLine("  " + line79 + "\nrest"), "rest");
    EXPECT_EQ(dropPreambleLine(line80 + "\nrest"), line80 + "\nrest");
}

TEST(PolishTextCleaners, InvisibleCharactersInsideCharactersStay)
{
    // Characters tied together by joiners must stay intact while the trailing invisible character
    // is removed.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    EXPECT_EQ(stripInvisibleCharacters("ok " + family + "\xE2\x80\x8B"), "ok " + family);
    EXPECT_EQ(stripInvisibleCharacters("\xE2\x80\x8D a\xE2\x80\x8C"),
              " a\xE2\x80\x8C"); // only a joiner standing alone goes
    EXPECT_EQ(stripInvisibleCharacters("plain"), "plain");
}

TEST(PolishOutputFilter, HoldsTheHeadUntilTheFirstLineEnds)
{
    PolishOutputFilter oneShot;
    // A preamble and its content in one feed come out already cleaned, and later feeds pass only
    // through the invisible-character cleaner.
    EXPECT_EQ(oneShot.feed("Here is the cleaned text:\n\nHello there."), "Hello there.");
    EXPECT_EQ(oneShot.feed(" More\xE2\x80\x8B."), " More.");
    EXPECT_EQ(oneShot.finish(), "");

    PolishOutputFilter pieces;
    EXPECT_EQ(pieces.feed("Here is the "), "");
    EXPECT_EQ(pieces.feed("cleaned text:\n"), "Here is the cleaned text:\n"); // released before the rest exists
    EXPECT_EQ(pieces.feed("Hi"), "Hi");

    PolishOutputFilter shortAnswer;
    // There is no newline yet, so the head is held; finish releases it once and then has nothing
    // left.
    EXPECT_EQ(shortAnswer.feed("Output: fine"), "");
    EXPECT_EQ(shortAnswer.finish(), "Output: fine");
    EXPECT_EQ(shortAnswer.finish(), "");

    PolishOutputFilter longLine;
    std::string head(79, 'a');
    EXPECT_EQ(longLine.feed(head), "");
    // Once the held head passes 79 characters without a newline, it can no longer be a preamble
    // and is released whole.
    EXPECT_EQ(longLine.feed("bc"), head + "bc");
}

} // namespace
} // namespace parlane
