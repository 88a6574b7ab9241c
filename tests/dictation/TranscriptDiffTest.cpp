#include "dictation/TranscriptDiff.h"

#include <gtest/gtest.h>

using namespace parlane;
using Segment = TranscriptDiff::Segment;
using Kind = Segment::Kind;

namespace {

Segment same(std::string t) { return {Kind::same, std::move(t)}; }
Segment removed(std::string t) { return {Kind::removed, std::move(t)}; }
Segment inserted(std::string t) { return {Kind::inserted, std::move(t)}; }

std::string repeated(const std::string& word, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += word + " ";
    return out;
}

TEST(TranscriptDiff, Segments)
{
    struct Case {
        const char* spoken;
        const char* final;
        std::vector<Segment> expected;
    };
    const std::vector<Case> cases{
        {"I think its fine", "I think it's fine.",
         {same("I think"), removed("its"), inserted("it's"), same("fine.")}},
        {"hello world", "Hello, world!", {same("Hello, world!")}},
        {"  the   same\ttext\n", "the same text", {same("the same text")}},
        {"I don’t know", "I Don't know", {same("I Don't know")}},
        {"wait — what", "wait … what", {same("wait … what")}},
        {"", "a b", {inserted("a b")}},
        {" \n\t ", "a  b", {inserted("a b")}},
        {"a b", "", {removed("a b")}},
        {"", "", {}},
        {"   ", "\u00A0", {}},
        {"Café au lait", "cafe\u0301 au lait", {same("cafe\u0301 au lait")}},
        {"one two three", "one three four", {same("one"), removed("two"), same("three"), inserted("four")}},
        {"a b", "c d", {removed("a b"), inserted("c d")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptDiff::segments(c.spoken, c.final), c.expected) << c.spoken << " | " << c.final;
}

TEST(TranscriptDiff, KeysKeepLettersDigitsAndApostrophes)
{
    EXPECT_EQ(TranscriptDiff::key("Don't!"), "don't");
    EXPECT_EQ(TranscriptDiff::key("ÉTÉ,"), "été");
    EXPECT_EQ(TranscriptDiff::key("L’été"), "l'été");
    EXPECT_EQ(TranscriptDiff::key("$42.50"), "4250");
    EXPECT_EQ(TranscriptDiff::key("—"), "");
}

TEST(TranscriptDiff, PastTheWordLimitNoWordsAreMatched)
{
    const std::string spoken = repeated("same", int(TranscriptDiff::kMaxWords) + 1);
    const std::string final = repeated("same", 3);
    const auto result = TranscriptDiff::segments(spoken, final);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].kind, Kind::removed);
    EXPECT_EQ(result[1], inserted("same same same"));

    // At the limit the words still match.
    const auto atLimit = TranscriptDiff::segments(repeated("w", int(TranscriptDiff::kMaxWords)), "w");
    EXPECT_EQ(atLimit.front(), same("w"));
}

TEST(TranscriptDiff, FollowsTheSuffixTableWalk)
{
    // Ties: with no way to keep both, the spoken word goes first.
    EXPECT_EQ(TranscriptDiff::segments("x a", "a x"), (std::vector<Segment>{removed("x"), same("a"), inserted("x")}));
    // The longest common run wins over an early match.
    EXPECT_EQ(TranscriptDiff::segments("b c d a", "a b c d"),
              (std::vector<Segment>{inserted("a"), same("b c d"), removed("a")}));
}

} // namespace
