/*
 * Decides before generation whether a transcript fits. It estimates the prompt's tokens from the
 * largest example-language surface and subtracts them and a reserve from the engine's context. It
 * divides what remains to leave room for the echoed output, then compares that with the
 * transcript's estimated tokens.
 */
#include "polish/PolishOverflowGuard.h"

#include "platform/language/UnicodeText.h"
#include "polish/PolishPromptBuilder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace parlane {

namespace {

// The local provider gets 8192 tokens of context; every other provider gets 4096.
constexpr std::int64_t localContext = 8192;
constexpr std::int64_t onDeviceContext = 4096;
constexpr std::int64_t reserve = 96;
// The transcript also comes back as output, roughly as long again, plus some slack.
constexpr double spareRoomDivisor = 2.15;
constexpr double promptTokensPerCharacter = 0.25;
constexpr std::size_t transcriptCharactersPerToken = 3;

} // namespace

std::optional<std::int64_t> PolishOverflowGuard::promptTokenEstimate(const Style& style)
{
    if (!style.promptProfile)
        return std::nullopt;
    std::int64_t estimate = 0;
    // Every example language is measured and the largest estimate is kept, because the language
    // actually used depends on the transcript, which this method does not see.
    for (auto language : allCases<ExampleLanguage>()) {
        auto surface = PolishPromptBuilder::surface(*style.promptProfile, language);
        std::string text = surface.systemText;
        for (const PolishExample& example : surface.examples)
            text += " " + example.transcript + " " + example.polished;
        auto characters = double(platform::unicode::graphemeCount(text));
        estimate = std::max(estimate, std::int64_t(std::ceil(characters * promptTokensPerCharacter)));
    }
    return estimate;
}

std::int64_t PolishOverflowGuard::inputTokenBudget(PolishProvider provider, const Style& style)
{
    auto estimate = promptTokenEstimate(style);
    if (!estimate)
        return std::numeric_limits<std::int64_t>::max();
    std::int64_t context = provider == PolishProvider::local ? localContext : onDeviceContext;
    std::int64_t spare = context - *estimate - reserve;
    // A prompt that fills the context leaves a budget of zero, so any non-empty transcript
    // overflows and only an empty one fits.
    if (spare < 1)
        return 0;
    // Example: local provider, prompt estimate 2000. Spare = 8192 − 2000 − 96 = 6096, and the
    // budget is 6096 / 2.15 ≈ 2835 tokens, roughly 8500 transcript characters.
    return std::int64_t(double(spare) / spareRoomDivisor);
}

std::optional<PolishOutcome> PolishOverflowGuard::overflowVerdict(std::string_view transcript, PolishProvider provider,
                                                                  const Style& style)
{
    if (!style.promptProfile)
        return std::nullopt;
    std::size_t characters = platform::unicode::graphemeCount(transcript);
    auto need = std::int64_t((characters + transcriptCharactersPerToken - 1) / transcriptCharactersPerToken);
    if (inputTokenBudget(provider, style) < need)
        return PolishOutcome::fellBack(std::string(transcript), PolishFallbackReason::overflow);
    return std::nullopt;
}

} // namespace parlane
