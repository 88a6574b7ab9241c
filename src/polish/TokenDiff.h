#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace parlane {

// Word tokens and a word-level diff (longest common subsequence), used to put back the words a
// rewrite changed. Tokens are maximal runs of word characters (letters, numbers, apostrophes) or
// of everything else, so joining a token list gives its text back.
class TokenDiff {
public:
    enum class OpKind { equal, change };

    // Half-open range of token indices.
    struct Range {
        std::size_t lower = 0;
        std::size_t upper = 0;

        bool empty() const { return lower == upper; }
        bool overlaps(const Range& other) const
        {
            return !empty() && !other.empty() && lower < other.upper && other.lower < upper;
        }
        friend bool operator==(const Range&, const Range&) = default;
    };

    // `equal`: one old token matches one new token. `change`: a run of old tokens (possibly none)
    // is replaced by a run of new tokens (possibly none).
    struct Op {
        OpKind kind;
        Range oldRange;
        Range newRange;
        friend bool operator==(const Op&, const Op&) = default;
    };

    TokenDiff() = delete;

    static std::vector<std::string> tokens(std::string_view text);
    // Ops in text order; tokens compare case-insensitively and up to canonical equivalence.
    // Time grows with the product of the two lengths over 64; memory with it over 4096 (bits, kept
    // for every 64th row only), plus the token lists.
    static std::vector<Op> diff(const std::vector<std::string>& oldTokens, const std::vector<std::string>& newTokens);
};

} // namespace parlane
