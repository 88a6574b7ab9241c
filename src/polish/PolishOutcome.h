#pragma once

#include "model/PolishFallbackReason.h"

#include <optional>
#include <string>

namespace parlane {

// What a take records of a polish: the text to deliver and, when the polish was not used, why.
struct PolishOutcome {
    std::string text;
    bool didFallBack = false;
    std::optional<PolishFallbackReason> reason;
    // A user text explaining the reason; only for engineUnavailable.
    std::optional<std::string> detail;

    static PolishOutcome accepted(std::string text) { return {std::move(text), false, std::nullopt, std::nullopt}; }
    static PolishOutcome fellBack(std::string transcript, PolishFallbackReason reason,
                                  std::optional<std::string> detail = std::nullopt)
    {
        return {std::move(transcript), true, reason, std::move(detail)};
    }

    friend bool operator==(const PolishOutcome&, const PolishOutcome&) = default;
};

// The detail recorded when the local engine has no model to run.
inline constexpr std::string_view noPolishModelDetail = "Pick a polish model on the Models screen to polish your dictations.";

} // namespace parlane
