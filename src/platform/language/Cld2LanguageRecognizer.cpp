#include "platform/language/Cld2LanguageRecognizer.h"

// CLD2's public header uses FILE without including its declaration.
#include <cstdio>

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <algorithm>
#include <climits>

namespace parlane::platform {

double Cld2LanguageRecognizer::probability(int percent, bool reliable, int textBytes)
{
    double share = std::clamp(percent, 0, 100) / 100.0;
    double trust = reliable ? 1.0 : 0.5;
    double length = std::min(1.0, 0.5 + std::max(textBytes, 0) / 64.0);
    return share * trust * length;
}

std::optional<LanguageHypothesis> Cld2LanguageRecognizer::dominantLanguage(std::string_view text) const
{
    if (text.empty() || text.size() > std::size_t(INT_MAX))
        return std::nullopt;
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
    if (top == CLD2::UNKNOWN_LANGUAGE || top == CLD2::TG_UNKNOWN_LANGUAGE || textBytes <= 0)
        return std::nullopt;
    int percent = 0;
    for (int i = 0; i < 3; ++i)
        if (languages[i] == top)
            percent = std::max(percent, percents[i]);
    return LanguageHypothesis{CLD2::LanguageCode(top), probability(percent, reliable, textBytes)};
}

const LanguageRecognizer& LanguageRecognizer::system()
{
    static const Cld2LanguageRecognizer recognizer;
    return recognizer;
}

} // namespace parlane::platform
