/*
 * Checks TranscriptDiff, which splits a spoken and a final transcript into words and lines them up
 * as runs of same, removed and inserted words. Fixed cases pin how whitespace, case, punctuation,
 * apostrophe forms and accents fold into word keys, the word limit past which nothing is matched,
 * and how ties are broken. A randomised test then compares segments against reference, a plain
 * full-table longest-common-subsequence walk built from the class's own words and key, so any
 * faster table layout must give exactly the same runs.
 */
#include "dictation/TranscriptDiff.h"

#include <gtest/gtest.h>

#include <random>

using namespace parlane;
using Segment = TranscriptDiff::Segment;
using SegmentKind = Segment::Kind;

namespace {

// Shorthands for expected segments; as the cases show, a same run carries the final transcript's
// spelling, such as "Hello, world!" for spoken "hello world".
Segment same(std::string t)
{
    return {SegmentKind::same, std::move(t)};
}
Segment removed(std::string t)
{
    return {SegmentKind::removed, std::move(t)};
}
Segment inserted(std::string t)
{
    return {SegmentKind::inserted, std::move(t)};
}

// Gives count copies of word, each followed by a space, so repeated("w", 3) is "w w w " and the
// trailing space must not produce an extra word.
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
    // Words match when their keys match, so case, punctuation, curly against straight apostrophes,
    // dash against ellipsis and precomposed against combining accents all count as the same. Runs
    // are joined by single spaces whatever whitespace separated the input, and text made only of
    // whitespace, including the no-break space, has no words.
    const std::vector<Case> cases{
        {"I think its fine", "I think it's fine.", {same("I think"), removed("its"), inserted("it's"), same("fine.")}},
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
    // One word past kMaxWords on the spoken side: every word matches, yet the result is just one
    // removed run and one inserted run.
    const std::string spoken = repeated("same", int(TranscriptDiff::kMaxWords) + 1);
    const std::string final = repeated("same", 3);
    const auto result = TranscriptDiff::segments(spoken, final);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].kind, SegmentKind::removed);
    EXPECT_EQ(result[1], inserted("same same same"));

    // At the limit the words still match.
    const auto atLimit = TranscriptDiff::segments(repeated("w", int(TranscriptDiff::kMaxWords)), "w");
    EXPECT_EQ(atLimit.front(), same("w"));
}

// For "x a" against "a x", x differs from a and skipping either side leaves a common run of length
// 1, so the tie removes the spoken x, then a matches and x is inserted.
TEST(TranscriptDiff, FollowsTheSuffixTableWalk)
{
    // Ties: with no way to keep both, the spoken word goes first.
    EXPECT_EQ(TranscriptDiff::segments("x a", "a x"), (std::vector<Segment>{removed("x"), same("a"), inserted("x")}));
    // The longest common run wins over an early match.
    EXPECT_EQ(TranscriptDiff::segments("b c d a", "a b c d"),
              (std::vector<Segment>{inserted("a"), same("b c d"), removed("a")}));
}

// The plain algorithm: the full suffix table of 32-bit counts and its walk, merged into runs.
std::vector<Segment> reference(const std::string& spoken, const std::string& final)
{
    // Uses the class's own word split and key, so only the table and its walk are independent of
    // the code under test.
    const auto o = TranscriptDiff::words(spoken);
    const auto f = TranscriptDiff::words(final);
    const std::size_t n = o.size(), m = f.size();
    // t[i][j] is the longest common subsequence length of spoken words from i on and final words
    // from j on; row n and column m stay 0 as the empty suffixes.
    std::vector<std::vector<std::int32_t>> t(n + 1, std::vector<std::int32_t>(m + 1, 0));
    auto same = [&](std::size_t i, std::size_t j) { return TranscriptDiff::key(o[i]) == TranscriptDiff::key(f[j]); };
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            t[i][j] = same(i, j) ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
    std::vector<Segment> out;
    // Appends a word to the last run when it has the same kind, joined by one space, so
    // consecutive words of one kind form a single segment.
    auto add = [&](SegmentKind kind, std::string_view word) {
        if (!out.empty() && out.back().kind == kind)
            out.back().text += " " + std::string(word);
        else
            out.push_back({kind, std::string(word)});
    };
    std::size_t i = 0, j = 0;
    // A key match is always taken; otherwise the final word is inserted only when skipping it
    // keeps strictly more common words, so equal values remove the spoken word first.
    while (i < n && j < m) {
        if (same(i, j)) {
            add(SegmentKind::same, f[j]);
            ++i;
            ++j;
        } else if (t[i + 1][j] < t[i][j + 1]) {
            add(SegmentKind::inserted, f[j++]);
        } else {
            add(SegmentKind::removed, o[i++]);
        }
    }
    // Once one side runs out, the rest of the other side becomes one removed or inserted run.
    for (; i < n; ++i)
        add(SegmentKind::removed, o[i]);
    for (; j < m; ++j)
        add(SegmentKind::inserted, f[j]);
    return out;
}

TEST(TranscriptDiff, MatchesThePlainTableOnRandomTexts)
{
    // A fixed seed makes every failing pair reproducible from the printed texts.
    std::mt19937 random(7);
    // Pairs such as "a" and "A," or the two apostrophe forms of don't share keys, and "—", whose
    // key is empty, matches other words with empty keys.
    const std::vector<std::string> vocabulary{"a", "A,", "b", "b.", "c", "don't", "Don’t", "—", "…", "e"};
    auto text = [&](std::size_t maxWords) {
        std::string out;
        // Each text has between 0 and maxWords words, so empty texts are covered too.
        for (std::size_t k = random() % (maxWords + 1); k > 0; --k)
            out += vocabulary[random() % vocabulary.size()] + " ";
        return out;
    };
    for (int round = 0; round < 400; ++round) {
        // Past 64 and 128 words the shared walk crosses its machine words and row bands.
        const std::size_t size = round % 4 == 0 ? 200 : 30;
        const std::string spoken = text(size), final = text(size);
        ASSERT_EQ(TranscriptDiff::segments(spoken, final), reference(spoken, final)) << spoken << " | " << final;
    }
}

} // namespace
