#pragma once
// The result of one polish attempt as a take records it: the text that stands and, when the
// rewrite was not used, why.

#include <optional>
#include <string>
#include <string_view>

#include "model/PolishFallbackReason.h"

namespace parlane {

// The detail recorded when the local engine has no model to run; also what a Style's engine note says then.
inline constexpr std::string_view noPolishModelDetail =
    "Pick a polish model on the Models screen to polish your dictations.";

struct PolishOutcome {
    // The accepted rewrite, or on a fallback the transcript given to the polish.
    std::string text;
    bool didFallBack = false;
    std::optional<PolishFallbackReason> reason;
    // A user text explaining an engine failure behind the fallback.
    std::optional<std::string> detail;

    static PolishOutcome accepted(std::string text) { return {std::move(text), false, std::nullopt, std::nullopt}; }
    static PolishOutcome fellBack(std::string transcript, PolishFallbackReason reason,
                                  std::optional<std::string> detail = std::nullopt)
    {
        return {std::move(transcript), true, reason, std::move(detail)};
    }

    friend bool operator==(const PolishOutcome&, const PolishOutcome&) = default;
};

} // namespace parlane
