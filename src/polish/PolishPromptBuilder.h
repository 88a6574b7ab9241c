#pragma once

#include "model/PolishExample.h"
#include "model/PromptProfile.h"
#include "model/RawEnum.h"
#include "model/StyleAllowance.h"
#include "platform/language/LanguageRecognizer.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace parlane {

// The language of the built-in examples and filler instructions, picked from the transcript.
enum class ExampleLanguage { english, portuguese };

template <>
struct RawEnumTraits<ExampleLanguage> {
    static constexpr std::array<std::string_view, 2> raw{"english", "portuguese"};
};

// Turns a Style and a transcript into what a language model is given. Pure text assembly:
// the same inputs always give the same text, which the prompt-prefix cache relies on.
class PolishPromptBuilder {
public:
    using Allowances = std::vector<StyleAllowance>;

    // What a model is shown of a Style apart from the transcript.
    struct Surface {
        std::string systemText;
        std::vector<PolishExample> examples; // built-in ones, then the Style's own

        friend bool operator==(const Surface&, const Surface&) = default;
    };

    PolishPromptBuilder() = delete;

    // Portuguese when the recognizer is at least 0.6 sure of it, English otherwise.
    static ExampleLanguage exampleLanguage(std::string_view transcript, const platform::LanguageRecognizer& recognizer);

    static std::array<std::string, 6> rules(const Allowances& allowances);
    // The cleaning instructions without the Style's own section.
    static std::string systemPrompt(const Allowances& allowances, ExampleLanguage language);
    static std::vector<PolishExample> builtInExamples(const Allowances& allowances, ExampleLanguage language);
    static Surface surface(const PromptProfile& profile, ExampleLanguage language);

    static std::string exampleTurns(const std::vector<PolishExample>& examples);
    // Everything that does not depend on the transcript, ending inside an open user turn.
    static std::string promptPrefix(std::string_view systemText, const std::vector<PolishExample>& examples);
    // The prefix, the transcript turn and the opened assistant turn; with `emptyThinkBlock` an empty
    // reasoning block follows, for models that would otherwise start by reasoning.
    static std::string fullPrompt(std::string_view systemText, const std::vector<PolishExample>& examples,
                                  std::string_view transcript, bool emptyThinkBlock);

    // The fixed blocks of the system text.
    static std::string_view introBlock();
    static std::string_view fillerRuleBlock(ExampleLanguage language);
    static std::string_view commonRulesBlock();
};

} // namespace parlane
