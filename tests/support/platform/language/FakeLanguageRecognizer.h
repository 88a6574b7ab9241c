#pragma once

#include "platform/language/LanguageRecognizer.h"

#include <map>
#include <string>

namespace parlane::platform {

// A recognizer for tests: answers set per exact text, and a fallback for every other text.
class FakeLanguageRecognizer final : public LanguageRecognizer {
public:
    void set(std::string text, std::optional<LanguageHypothesis> answer)
    {
        answers_[std::move(text)] = std::move(answer);
    }
    void setFallback(std::optional<LanguageHypothesis> answer) { fallback_ = std::move(answer); }

    std::optional<LanguageHypothesis> dominantLanguage(std::string_view text) const override
    {
        auto found = answers_.find(std::string(text));
        return found != answers_.end() ? found->second : fallback_;
    }

private:
    std::map<std::string, std::optional<LanguageHypothesis>> answers_;
    std::optional<LanguageHypothesis> fallback_;
};

} // namespace parlane::platform
