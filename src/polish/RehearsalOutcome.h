#pragma once

#include "model/PolishFallbackReason.h"

#include <optional>
#include <string>
#include <variant>

namespace parlane {

// How a rehearsal of a Style on its sample ended.
struct RehearsalOutcome {
    // The text to show; with a reason, the sample stands and `rejected` is the engine's refused output.
    struct Finished {
        std::string text;
        std::optional<PolishFallbackReason> reason;
        std::optional<std::string> rejected;
        friend bool operator==(const Finished&, const Finished&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    // The rehearsal was cancelled; nothing to show.
    struct Nothing {
        friend bool operator==(const Nothing&, const Nothing&) = default;
    };

    std::variant<Nothing, Finished, Failed> value;

    static RehearsalOutcome nothing() { return {Nothing{}}; }
    static RehearsalOutcome finished(std::string text, std::optional<PolishFallbackReason> reason = std::nullopt,
                                     std::optional<std::string> rejected = std::nullopt)
    {
        return {Finished{std::move(text), reason, std::move(rejected)}};
    }
    static RehearsalOutcome failed(std::string message) { return {Failed{std::move(message)}}; }

    const Finished* asFinished() const { return std::get_if<Finished>(&value); }
    const Failed* asFailed() const { return std::get_if<Failed>(&value); }
    bool isNothing() const { return std::holds_alternative<Nothing>(value); }

    friend bool operator==(const RehearsalOutcome&, const RehearsalOutcome&) = default;
};

} // namespace parlane
