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

// Recognizes the dominant language of a text. Calls keep no state between texts.
class LanguageRecognizer {
public:
    static constexpr std::string_view english = "en";
    static constexpr std::string_view portuguese = "pt";

    virtual ~LanguageRecognizer() = default;

    // The most likely language, or none when the text says nothing about its language.
    virtual std::optional<LanguageHypothesis> dominantLanguage(std::string_view text) const = 0;

    // The recognizer of this machine (CLD2). A pure function of the text: it keeps nothing between calls that a
    // caller could notice (only a per-thread memo of its latest answers), so it is reached here rather than handed
    // down; a caller that wants other answers passes its own recognizer.
    static const LanguageRecognizer& system();
};

} // namespace parlane::platform
