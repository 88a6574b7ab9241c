#pragma once
// Draft search for speculative decoding: the tokens that followed the latest generated tokens in the lookup
// source (the transcript) are proposed as the model's next tokens.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace parlane {

namespace PromptLookup {

struct Settings {
    int maxKey = 4;    // longest key, in tokens
    int minKey = 1;    // shortest key
    int maxDraft = 24; // longest draft

    friend bool operator==(const Settings&, const Settings&) = default;
};

struct Draft {
    std::vector<int32_t> tokens;
    size_t start = 0; // index in the source of the first draft token

    friend bool operator==(const Draft&, const Draft&) = default;
};

// The longest key (the last tokens of `history`) found in `source` wins; among its matches the first one at or
// after `cursor`, else the last one before it. The draft is what follows the match, never past the source.
std::optional<Draft> draftTokens(std::span<const int32_t> source, std::span<const int32_t> history, size_t cursor,
                                 const Settings& settings);

} // namespace PromptLookup

} // namespace parlane
