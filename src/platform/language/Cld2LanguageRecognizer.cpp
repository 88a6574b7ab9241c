/*
 * Turns CLD2's summary of a text into at most one language hypothesis and keeps the last four
 * answers of each thread. detect asks CLD2 for its top three languages with no hints, and
 * probability folds the top language's percent, CLD2's reliability flag and the count of scored
 * bytes into one number.
 */
#include "platform/language/Cld2LanguageRecognizer.h"

// CLD2's public header uses FILE without including its declaration.
#include <cstdio>

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <algorithm>
#include <array>
#include <string>
#include <climits>

namespace parlane::platform {

double Cld2LanguageRecognizer::probability(int percent, bool reliable, int textBytes)
{
    double share = std::clamp(percent, 0, 100) / 100.0;
    double trust = reliable ? 1.0 : 0.5;
    // The length factor reaches 1 at 32 scored bytes; 16 bytes give 0.5 + 0.25 = 0.75.
    double length = std::min(1.0, 0.5 + std::max(textBytes, 0) / 64.0);
    return share * trust * length;
}

namespace {

std::optional<LanguageHypothesis> detect(std::string_view text)
{
    CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    CLD2::Language languages[3];
    int percents[3] = {0, 0, 0};
    double scores[3];
    int textBytes = 0;
    bool reliable = false;
    int validPrefix = 0;
    CLD2::Language top =
        CLD2::ExtDetectLanguageSummaryCheckUTF8(text.data(), int(text.size()), true, &hints, 0, languages, percents,
                                                scores, nullptr, &textBytes, &reliable, &validPrefix);
    // An unknown language or nothing scored gives no hypothesis rather than a zero probability.
    if (top == CLD2::UNKNOWN_LANGUAGE || top == CLD2::TG_UNKNOWN_LANGUAGE || textBytes <= 0)
        return std::nullopt;
    int percent = 0;
    // The top language's percent comes from its slot among the three; if it is in none of them,
    // percent stays 0 and so does the probability.
    for (int i = 0; i < 3; ++i)
        if (languages[i] == top)
            percent = std::max(percent, percents[i]);
    return LanguageHypothesis{CLD2::LanguageCode(top), Cld2LanguageRecognizer::probability(percent, reliable, textBytes)};
}

} // namespace

std::optional<LanguageHypothesis> Cld2LanguageRecognizer::dominantLanguage(std::string_view text) const
{
    // CLD2 takes the length as an int, so longer texts cannot be passed to it.
    if (text.empty() || text.size() > std::size_t(INT_MAX))
        return std::nullopt;
    // A polish run asks about the same transcript and the same output several times (the prompt's examples, the
    // leak and language checks): the last few answers of this thread are kept.
    struct Answer {
        std::string text;
        std::optional<LanguageHypothesis> hypothesis;
    };
    thread_local std::array<Answer, 4> recent;
    thread_local std::size_t next = 0;
    for (const Answer& answer : recent)
        if (!answer.text.empty() && answer.text == text)
            return answer.hypothesis;
    Answer& slot = recent[next];
    // Slots are reused in turn, so the oldest answer goes first, and a miss is stored even when it
    // has no hypothesis.
    next = (next + 1) % recent.size();
    slot.text.assign(text);
    slot.hypothesis = detect(text);
    return slot.hypothesis;
}

} // namespace parlane::platform
