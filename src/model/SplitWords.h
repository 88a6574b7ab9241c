#pragma once
// Splitting a text into words at Unicode white space (line breaks and tabs included). The word count
// of a text everywhere in the system is the number of pieces with no split limit and empty pieces left out.

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

namespace parlane {

// After `maxSplits` splits the rest of the text, separators and all, is the last piece. The pieces
// point into `text`.
std::vector<std::string_view> splitWords(std::string_view text,
                                         std::size_t maxSplits = std::numeric_limits<std::size_t>::max(),
                                         bool omittingEmptySubsequences = true);

// The number of maximal runs of characters that are not white space.
std::size_t wordCount(std::string_view text);

} // namespace parlane
