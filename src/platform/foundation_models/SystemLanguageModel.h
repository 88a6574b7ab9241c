#pragma once
// The operating system's on-device language model. Linux has none: the model the system offers always reports
// itself unavailable. main makes it once and hands it to whatever asks of it; tests hand a scripted one instead.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include <optional>

namespace parlane::platform {

// An error of the on-device model; what() is its description.
class LanguageModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One worked example of a session: what the user said and what the model answered.
struct ExampleTurn {
    std::string prompt;
    std::string response;
    bool operator==(const ExampleTurn&) const = default;
};

// The model's answer as it grows: each snapshot is the whole text so far. Calls may block (run them on a worker).
class ResponseStream {
public:
    virtual ~ResponseStream() = default;
    // The next snapshot, or none at the end; throws LanguageModelError when the model fails.
    virtual std::optional<std::string> next() = 0;
    // Stops generating; next() then answers none. Callable from any thread.
    virtual void cancel() = 0;
};

// A conversation with the model, built from instructions and example turns; used for one answer.
class LanguageModelSession {
public:
    virtual ~LanguageModelSession() = default;
    // Loads what answering a prompt that starts with `promptPrefix` needs, ahead of time.
    virtual void prewarm(const std::string& promptPrefix) = 0;
    // Starts answering `prompt` (no sampling mode, temperature or length limit set).
    virtual std::shared_ptr<ResponseStream> streamResponse(const std::string& prompt) = 0;
};

class SystemLanguageModel {
public:
    enum class UnavailableReason { deviceNotEligible, appleIntelligenceNotEnabled, modelNotReady, other };

    virtual ~SystemLanguageModel() = default;

    // None when the model can be used right now.
    virtual std::optional<UnavailableReason> unavailableReason() const = 0;
    bool isAvailable() const { return !unavailableReason().has_value(); }

    // A session with these instructions and worked examples; none when the model cannot make one (Linux never can).
    virtual std::shared_ptr<LanguageModelSession> makeSession(const std::string& instructions,
                                                              const std::vector<ExampleTurn>& examples);

    // A new handle on the model the system offers (on Linux, one that is never available).
    static std::shared_ptr<SystemLanguageModel> makeDefault();
};

} // namespace parlane::platform
