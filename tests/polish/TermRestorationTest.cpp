#include "polish/ProtectedTerms.h"
#include "polish/TokenDiff.h"

#include <gtest/gtest.h>

#include <random>

namespace parlane {
namespace {

using Op = TokenDiff::Op;
using K = TokenDiff::OpKind;

TEST(TokenDiff, Tokens)
{
    using List = std::vector<std::string>;
    EXPECT_EQ(TokenDiff::tokens("it's 5pm, ok?"), (List{"it's", " ", "5pm", ", ", "ok", "?"}));
    EXPECT_EQ(TokenDiff::tokens(""), List{});
    // Non-ASCII bytes inside a word stay with that word, and a run such as "\n\n-" forms a single
    // separator token.
    EXPECT_EQ(TokenDiff::tokens("Lu\xC3\xADsa\xE2\x80\x99s caf\x65\xCC\x81\n\n-x"),
              (List{"Lu\xC3\xADsa\xE2\x80\x99s", " ", "caf\x65\xCC\x81", "\n\n-", "x"}));
}

TEST(TokenDiff, Ops)
{
    // Each matching token gets an equal op of its own, while changed tokens are grouped into one
    // change op; ranges are half-open, so {2, 3} is token 2 alone.
    EXPECT_EQ(TokenDiff::diff({"a", " ", "b"}, {"a", " ", "c"}),
              (std::vector<Op>{{K::equal, {0, 1}, {0, 1}}, {K::equal, {1, 2}, {1, 2}}, {K::change, {2, 3}, {2, 3}}}));
    // When one side is empty, the whole other side becomes one change against an empty range at 0.
    EXPECT_EQ(TokenDiff::diff({"x"}, {}), (std::vector<Op>{{K::change, {0, 1}, {0, 0}}}));
    EXPECT_EQ(TokenDiff::diff({}, {"x"}), (std::vector<Op>{{K::change, {0, 0}, {0, 1}}}));
    EXPECT_TRUE(TokenDiff::diff({}, {}).empty());
    // Case and canonical equivalence do not make a change.
    EXPECT_EQ(TokenDiff::diff({"Lui\xCC\x81sa"}, {"LU\xC3\x8DSA"}), (std::vector<Op>{{K::equal, {0, 1}, {0, 1}}}));
    // On a tie the old token is dropped first, so the change run covers both.
    EXPECT_EQ(TokenDiff::diff({"a", "b", "c"}, {"a", "d", "c"}),
              (std::vector<Op>{{K::equal, {0, 1}, {0, 1}}, {K::change, {1, 2}, {1, 2}}, {K::equal, {2, 3}, {2, 3}}}));
}

// The diff as first written: a full table of counts, walked the same way.
std::vector<Op> referenceDiff(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> L(n + 1, std::vector<int>(m + 1, 0));
    // The i-- > 0 form counts an unsigned index from n-1 down to 0 without wrapping below zero.
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            L[i][j] = a[i] == b[j] ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
    std::vector<Op> ops;
    std::size_t i = 0, j = 0, ri = 0, rj = 0;
    bool open = false;
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            if (open)
                ops.push_back({K::change, {ri, i}, {rj, j}});
            open = false;
            ops.push_back({K::equal, {i, i + 1}, {j, j + 1}});
            ++i, ++j;
            continue;
        }
        if (!open)
            open = true, ri = i, rj = j;
        // b's token is skipped only when dropping a's token would lose more of the common
        // subsequence, so on a tie the old token goes first, which is the tie rule the Ops test
        // expects.
        if (L[i + 1][j] < L[i][j + 1])
            ++j;
        else
            ++i;
    }
    // Whatever is left once either list runs out joins the open run, or starts a new one at the
    // current position, as one change reaching both ends; for a = {x} and b = {}, this gives
    // change {0,1},{0,0}.
    if (i < n || j < m || open) {
        if (!open)
            ri = i, rj = j;
        ops.push_back({K::change, {ri, n}, {rj, m}});
    }
    return ops;
}

TEST(TokenDiff, MatchesTheFullTableOnRandomLists)
{
    // A fixed seed makes every round the same on each run, so the failing round number it prints
    // can be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        auto list = [&] {
            // Every tenth round allows up to 399 tokens and the others up to 89; with only four
            // letters to draw from, most tokens have matches, so equal and change runs alternate
            // often.
            std::vector<std::string> tokens(random() % (round % 10 == 0 ? 400 : 90));
            for (auto& token : tokens)
                token = std::string(1, char('a' + random() % 4));
            return tokens;
        };
        auto a = list();
        // One round in three diffs a list against a copy of itself, and every fifth round drops
        // one random token, so near-equal pairs get covered as well as unrelated ones.
        auto b = random() % 3 == 0 ? a : list();
        if (round % 5 == 0 && !b.empty())
            b.erase(b.begin() + std::ptrdiff_t(random() % b.size()));
        auto ops = TokenDiff::diff(a, b);
        ASSERT_EQ(ops, referenceDiff(a, b)) << "round " << round;
        // Besides matching the reference, the ops must cover both lists end to end with no gap or
        // overlap: each op starts where the last one ended, and the final op ends at the list's
        // size.
        std::size_t oldCovered = 0, newCovered = 0;
        for (const auto& op : ops) {
            EXPECT_EQ(op.oldRange.lower, oldCovered);
            EXPECT_EQ(op.newRange.lower, newCovered);
            oldCovered = op.oldRange.upper;
            newCovered = op.newRange.upper;
        }
        EXPECT_EQ(oldCovered, a.size());
        EXPECT_EQ(newCovered, b.size());
    }
}

TEST(ProtectedTerms, TermRanges)
{
    auto tokens = TokenDiff::tokens("call Ana Lu\xC3\xADsa, ana");
    // The two-word term matches the tokens "Ana", " " and "Lu…sa" (2 to 5) despite its case; the
    // final "ana" on its own is not the whole term, so it is not matched.
    EXPECT_EQ(termTokenRanges({"ana lu\xC3\xADsa"}, tokens), (std::vector<TokenDiff::Range>{{2, 5}}));
    // Every occurrence, overlapping ones included; a term inside a token touches just that token.
    EXPECT_EQ(termTokenRanges({"ana", "", "aa"}, TokenDiff::tokens("banana aaa")),
              (std::vector<TokenDiff::Range>{{0, 1}, {0, 1}, {2, 3}, {2, 3}}));
}

TEST(ProtectedTerms, Restoration)
{
    struct Case {
        std::vector<std::string> terms;
        std::string transcript;
        std::string polished;
        std::string restored;
    };
    // In order, the cases cover: a term only recased, which is kept as polished since case counts
    // as equal; a respelled term put back; a dropped word put back; a padded term whose spelling
    // differs only canonically, kept as polished; a term missing from the transcript, where
    // nothing is restored; blank or no terms; an empty transcript; and an empty polish, which
    // stays empty.
    for (const auto& c : std::initializer_list<Case>{
             {{"Krellix"}, "push it to Krellix today", "Push it to krellix today.", "Push it to krellix today."},
             {{"Krellix"}, "we deploy on Krellix now", "We deploy on Crelix now.", "We deploy on Krellix now."},
             {{"Ana Lu\xC3\xADsa"},
              "call Ana Lu\xC3\xADsa tomorrow",
              "Call Ana tomorrow.",
              "Call Ana Lu\xC3\xADsa tomorrow."},
             {{" Ana Lu\xC3\xADsa\n"}, "call Ana Lu\xC3\xADsa", "Call Ana Lui\xCC\x81sa.", "Call Ana Lui\xCC\x81sa."},
             {{"Krellix"}, "we deploy now", "We deploy on Crelix now.", "We deploy on Crelix now."},
             {{"", "  \n"}, "we deploy on Krellix now", "We deploy on Crelix now.", "We deploy on Crelix now."},
             {{}, "we deploy on Krellix now", "We deploy on Crelix now.", "We deploy on Crelix now."},
             {{"Krellix"}, "", "We deploy on Crelix now.", "We deploy on Crelix now."},
             {{"Krellix"}, "Krellix", "", ""},
         })
        EXPECT_EQ(restoreProtectedTerms(c.transcript, c.polished, c.terms), c.restored) << c.transcript;
}

TEST(ProtectedTerms, WordsAddedInsideATermGoWordsAddedAroundItStay)
{
    struct Case {
        std::string term;
        std::string transcript;
        std::string polished;
        std::string restored;
    };
    // Only words the polish put between a term's own words are dropped; words added before its
    // first word or after its last one stay. Respellings inside the term come back from the
    // transcript.
    for (const auto& c : std::initializer_list<Case>{
             {"GitHub Actions", "push it to GitHub Actions today", "Push it to GitHub and Actions today.",
              "Push it to GitHub Actions today."},
             {"New York", "New York", "New big York", "New York"},
             // The full stop after the term is added at its end, not inside it.
             {"New York", "we flew to New York", "We flew to New big York.", "We flew to New York."},
             // "the" is added at the term's start, not inside it; the respelled word comes back.
             {"GitHub Actions", "push it to GitHub Actions today", "Push it to the Github Action today.",
              "Push it to the GitHub Actions today."},
         })
        EXPECT_EQ(restoreProtectedTerms(c.transcript, c.polished, {c.term}), c.restored) << c.polished;
}

TEST(ProtectedTerms, LongTranscript)
{
    std::string transcript, polished;
    // The loop pushes both texts past 10,000 bytes of identical pairs, so only the last sentence
    // differs and the restoration has to find it at the far end of a long diff.
    while (transcript.size() < 10'000) {
        transcript += "so we ship the build on friday and then test it ";
        polished += "We ship the build on Friday, and then test it. ";
    }
    transcript += "with Krellix";
    polished += "With Crelix.";
    std::string restored = restoreProtectedTerms(transcript, polished, {"Krellix"});
    // The trailing full stop belongs to the same changed run as the term, so the transcript's run wins.
    EXPECT_TRUE(restored.ends_with("test it. With Krellix")) << restored.substr(restored.size() - 40);
    EXPECT_TRUE(restored.starts_with("We ship the build on Friday, and then test it. "));
}

} // namespace
} // namespace parlane
