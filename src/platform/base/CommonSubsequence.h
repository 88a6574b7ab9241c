#pragma once
// The walk along a longest common subsequence of two lists of integer keys, for word diffs.

#include <cstdint>
#include <vector>

namespace parlane::platform {

enum class SubsequenceStep : std::uint8_t {
    keep,   // a[i] and b[j] are equal: both advance
    remove, // a[i] is left out: i advances
    insert, // b[j] is put in: j advances
};

// Steps from the start of both lists to their ends. Where the keys differ, the walk inserts b[j] when
// L(i + 1, j) < L(i, j + 1) (L: the LCS length of the suffixes) and removes a[i] otherwise, so on a tie the
// removal comes first; once one list is used up, the rest of the other follows. Equal keys always keep.
// Time grows with the product of the two lengths over 64; memory with it over 4096 (bits, kept for every
// 64th row only), plus the step list.
std::vector<SubsequenceStep> commonSubsequenceWalk(const std::vector<std::uint32_t>& a,
                                                   const std::vector<std::uint32_t>& b);

} // namespace parlane::platform
