#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parlane::platform {

// A language with the recognizer's confidence in it.
struct LanguageHypothesis {
    std::string language;   // ISO 639-1 code ("en", "pt"), or the recognizer's own code when it has none
    double probability = 0; // 0…1

    friend bool operator==(const LanguageHypothesis&, const LanguageHypothesis&) = default;
};

// Recognizes the dominant language of a text. Calls keep no state between texts. Main makes the machine's own
// (Cld2LanguageRecognizer) and hands it to the polish services.
class LanguageRecognizer {
public:
    static constexpr std::string_view english = "en";
    static constexpr std::string_view portuguese = "pt";

    virtual ~LanguageRecognizer() = default;

    // The most likely language, or none when the text says nothing about its language.
    virtual std::optional<LanguageHypothesis> dominantLanguage(std::string_view text) const = 0;
};

} // namespace parlane::platform
