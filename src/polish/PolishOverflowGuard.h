#pragma once

#include "model/PolishProvider.h"
#include "model/Style.h"
#include "polish/PolishOutcome.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace parlane {

// Estimates, before any engine runs, whether a transcript fits the engine's context next to the
// Style's prompt; a transcript that does not fit falls back with reason overflow.
class PolishOverflowGuard {
public:
    PolishOverflowGuard() = delete;

    // Tokens of the Style's prompt (one per four characters) in the larger of the two example
    // languages; none without a prompt profile.
    static std::optional<std::int64_t> promptTokenEstimate(const Style& style);
    // Tokens left for the transcript; unlimited without a prompt profile.
    static std::int64_t inputTokenBudget(PolishProvider provider, const Style& style);
    // The overflow outcome, or none when the transcript (one token per three characters) fits.
    static std::optional<PolishOutcome> overflowVerdict(std::string_view transcript, PolishProvider provider,
                                                        const Style& style);
};

} // namespace parlane
