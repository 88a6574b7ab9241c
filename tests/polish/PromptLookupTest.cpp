/*
 * Table test of PromptLookup::draftTokens. It matches the end of the generated history against the
 * source tokens and proposes the tokens that follow the match as a draft, returned with the source
 * index of the first drafted token. The settings are, in order, the longest key, the shortest key
 * and the most tokens to draft.
 */
#include "polish/PromptLookup.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace parlane {
namespace {

using Tokens = std::vector<int32_t>;

struct LookupCase {
    const char* name;
    Tokens source;
    Tokens history;
    size_t cursor;
    PromptLookup::Settings settings;
    std::optional<PromptLookup::Draft> expected;
};

TEST(PromptLookup, DraftSearchCases)
{
    const PromptLookup::Settings polish{4, 1, 24};
    // In the first case the two-token key {2, 3} matches at index 1, so drafting starts at index
    // 3. The later one-token match of 3 at index 5 loses to the longer key.
    const std::vector<LookupCase> cases{
        {"longest key wins over a later shorter match",
         {1, 2, 3, 9, 8, 3, 7, 6},
         {5, 2, 3},
         0,
         polish,
         PromptLookup::Draft{{9, 8, 3, 7, 6}, 3}},
        {"match at or after the cursor is preferred",
         {4, 10, 11, 4, 20, 21},
         {4},
         2,
         polish,
         PromptLookup::Draft{{20, 21}, 4}},
        {"otherwise the last match before the cursor",
         {4, 10, 4, 11, 12},
         {4},
         5,
         polish,
         PromptLookup::Draft{{11, 12}, 3}},
        {"draft never runs past the source", {1, 2, 3}, {1}, 0, {4, 1, 24}, PromptLookup::Draft{{2, 3}, 1}},
        {"draft is cut at maxDraft", {1, 2, 3, 4, 5}, {1}, 0, {4, 1, 2}, PromptLookup::Draft{{2, 3}, 1}},
        {"a match at the very end leaves nothing to draft", {7, 8, 1}, {1}, 0, polish, std::nullopt},
        {"minimum key longer than the history", {1, 2, 3}, {1}, 0, {4, 2, 24}, std::nullopt},
        {"no match at any key length", {1, 2, 3}, {9, 8}, 0, polish, std::nullopt},
        {"no draft allowed", {1, 2, 3}, {1}, 0, {4, 1, 0}, std::nullopt},
        {"key longer than maxKey is cut to maxKey",
         {3, 4, 5, 6},
         {1, 2, 3, 4, 5},
         0,
         {3, 1, 24},
         PromptLookup::Draft{{6}, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PromptLookup::draftTokens(c.source, c.history, c.cursor, c.settings), c.expected);
    }
}

} // namespace
} // namespace parlane
