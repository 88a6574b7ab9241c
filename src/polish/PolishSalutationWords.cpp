/*
 * Holds the fixed lower-case word sets for greeting and sign-off lines.
 */
#include "polish/PolishSalutationWords.h"

namespace parlane {

const std::unordered_set<std::string>& greetingWords()
{
    // Built once on first call and shared by every caller.
    static const std::unordered_set<std::string> words{"hi", "hello", "hey", "dear", "greetings"};
    return words;
}

const std::unordered_set<std::string>& signOffWords()
{
    static const std::unordered_set<std::string> words{"thanks", "thank",     "regards",  "best",
                                                       "cheers", "sincerely", "cordially"};
    return words;
}

} // namespace parlane
