#pragma once

#include "polish/TokenDiff.h"

#include <string>
#include <string_view>
#include <vector>

namespace parlane {

// Where the given lower-case terms occur in a token list: for every occurrence, the tokens it
// touches. Term by term, and by position within a term; occurrences may overlap.
std::vector<TokenDiff::Range> termTokenRanges(const std::vector<std::string>& terms,
                                              const std::vector<std::string>& tokens);

// Puts back the words the dictionary wrote into the transcript where the rewrite respelled, dropped
// or split them: every changed stretch that touches a missing term, or adds words inside it, is taken
// from the transcript.
// Returns the polished text unchanged when every term survived (case aside) or nothing applies.
std::string restoreProtectedTerms(std::string_view transcript, std::string_view polished,
                                  const std::vector<std::string>& terms);

} // namespace parlane
