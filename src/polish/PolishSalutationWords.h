#pragma once

#include <string>
#include <unordered_set>

namespace parlane {

// Lower-case leading words of the greeting and sign-off lines that a Style allowing them may add.
const std::unordered_set<std::string>& greetingWords();
const std::unordered_set<std::string>& signOffWords();

} // namespace parlane
