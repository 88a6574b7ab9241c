#pragma once

#include "model/Style.h"
#include "platform/language/LanguageRecognizer.h"
#include "polish/PolishEngineError.h"
#include "polish/PolishOutcome.h"
#include "polish/PolishStopReason.h"
#include "polish/PolishStreamEvent.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Cheap, model-free checks that decide whether a polished text may replace its transcript.
// Lengths count user-perceived characters; comparisons are up to canonical equivalence.
namespace parlane {

// Lower-cased, accents folded, every character that is neither letter nor number a space,
// single spaces between words and none at the ends: «Don't STOP, Café!» → «don t stop cafe».
std::string normalizedForComparison(std::string_view text);
std::vector<std::string> comparisonWords(std::string_view normalized);
std::size_t comparisonWordCount(std::string_view text);
std::string leadingWord(std::string_view text);
// Without leading greeting lines and trailing sign-off lines of at most 20 characters.
std::string strippingSalutationLines(std::string_view text);

using platform::LanguageRecognizer;

bool isPromptLeak(std::string_view output, std::string_view transcript, const Style& style,
                  const LanguageRecognizer& recognizer);
bool isAnsweredInstead(std::string_view output, std::string_view transcript, const Style& style);
// The language when the recognizer is at least 0.85 sure of it.
std::optional<std::string> detectedLanguage(std::string_view text, const LanguageRecognizer& recognizer);
bool isWrongLanguage(std::string_view output, std::string_view transcript, const LanguageRecognizer& recognizer);
bool lacksVocabOverlap(std::string_view output, std::string_view transcript);
std::set<std::string> numericWordSet(std::string_view text);
bool isBelowLengthFloor(std::string_view output, std::string_view transcript, const Style& style);

// What a consumer keeps of a finished polish stream.
struct PolishStreamResult {
    std::string text;
    std::optional<PolishStopReason> stopReason; // the last one received
    std::optional<PolishEngineError> error;     // the last one received
    bool incomplete = false;

    void add(const PolishStreamEvent& event);
};

// The verdict on a finished stream: clean the text, restore the protected terms (the preview passes
// none), trim, then the first failing check names the reason and the transcript stands.
PolishOutcome polishVerdict(const PolishStreamResult& stream, std::string_view transcript, const Style& style,
                            const std::vector<std::string>& protectedTerms, const LanguageRecognizer& recognizer);

} // namespace parlane
