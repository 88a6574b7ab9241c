#pragma once

#include "polish/PolishEngineError.h"
#include "polish/PolishStopReason.h"

#include <string>
#include <variant>

namespace parlane {

// One element of a polish run's event stream. A run sends tokens in order and, when it does
// not end normally, one closing `stopped`, `failed` or `incomplete` before the stream finishes.
struct PolishStreamEvent {
    struct Token {
        std::string text;
        friend bool operator==(const Token&, const Token&) = default;
    };
    struct Stopped {
        PolishStopReason reason;
        friend bool operator==(const Stopped&, const Stopped&) = default;
    };
    // The engine failed before producing any output.
    struct Failed {
        PolishEngineError error;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    // The engine failed after some output had been sent.
    struct Incomplete {
        friend bool operator==(const Incomplete&, const Incomplete&) = default;
    };

    std::variant<Token, Stopped, Failed, Incomplete> value;

    static PolishStreamEvent token(std::string text) { return {Token{std::move(text)}}; }
    static PolishStreamEvent stopped(PolishStopReason reason) { return {Stopped{reason}}; }
    static PolishStreamEvent failed(PolishEngineError error) { return {Failed{std::move(error)}}; }
    static PolishStreamEvent incomplete() { return {Incomplete{}}; }

    const Token* asToken() const { return std::get_if<Token>(&value); }
    const Stopped* asStopped() const { return std::get_if<Stopped>(&value); }
    const Failed* asFailed() const { return std::get_if<Failed>(&value); }
    bool isIncomplete() const { return std::holds_alternative<Incomplete>(value); }

    friend bool operator==(const PolishStreamEvent&, const PolishStreamEvent&) = default;
};

} // namespace parlane
