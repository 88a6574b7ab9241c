#pragma once

#include <exception>
#include <string>

namespace parlane {

// How a polish engine fails. Each case carries one text; the user text depends on the case.
class PolishEngineError : public std::exception {
public:
    enum class Kind {
        unavailable,     // payload: the whole user text
        modelMissing,    // payload: the model's name or id
        loadFailed,      // payload: a technical description, not shown
        inferenceFailed, // payload: a technical description, not shown
    };

    PolishEngineError(Kind kind, std::string payload);

    static PolishEngineError unavailable(std::string text) { return {Kind::unavailable, std::move(text)}; }
    static PolishEngineError modelMissing(std::string model) { return {Kind::modelMissing, std::move(model)}; }
    static PolishEngineError loadFailed(std::string detail) { return {Kind::loadFailed, std::move(detail)}; }
    static PolishEngineError inferenceFailed(std::string detail) { return {Kind::inferenceFailed, std::move(detail)}; }

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }
    // The text shown to the user.
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const PolishEngineError& a, const PolishEngineError& b)
    {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_;
    }

private:
    Kind kind_;
    std::string payload_;
    std::string description_;
};

} // namespace parlane
