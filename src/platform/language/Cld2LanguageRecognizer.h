#pragma once

#include "platform/language/LanguageRecognizer.h"

namespace parlane::platform {

// Language recognition by CLD2.
//
// CLD2 gives no probability, so one is made from what it reports:
//   probability = (share of the text's letters in the top language, 0…1)
//               × (1 when CLD2 calls the result reliable, else 0.5)
//               × min(1, 0.5 + letters / 64)
// "letters" is CLD2's count of text bytes it scored. Hence:
//   - an unreliable guess never reaches 0.6, so it never picks a language or decides anything;
//   - a clean single-language text of 32 bytes or more scores 0.95 or above;
//   - a clean text of 20 bytes scores about 0.78: enough to pick a language (0.6), not enough
//     to call an output a different language (0.85); short texts stay on the safe side;
//   - a text mixing languages scores the top language's share at most.
// Texts CLD2 cannot place (too short, no letters, invalid UTF-8) have no hypothesis.
class Cld2LanguageRecognizer final : public LanguageRecognizer {
public:
    std::optional<LanguageHypothesis> dominantLanguage(std::string_view text) const override;

    static double probability(int percent, bool reliable, int textBytes);
};

} // namespace parlane::platform
