#pragma once
// An on-device model that follows a script, for tests: its availability, the snapshots of its answers (each step
// a snapshot or an error, optionally held until the test lets it go), and what it was asked. A test hands it
// where the application hands the system's model.

#include "platform/foundation_models/SystemLanguageModel.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace parlane::platform {

class ScriptedLanguageModel final : public SystemLanguageModel,
                                    public std::enable_shared_from_this<ScriptedLanguageModel> {
public:
    struct Step {
        std::string snapshot;
        std::optional<std::string> error; // the answer fails here with this description instead
        bool hold = false;                // waits for proceed() before this step
    };

    std::optional<UnavailableReason> reason;
    // The steps of every answer started from now on; an answer already started keeps its own.
    void setScript(std::vector<Step> steps);
    void setScript(std::shared_ptr<const std::vector<Step>> steps);

    // Lets one held step go on: one held now, or the next one reached.
    void proceed();
    // Waits (bounded) until an answer is held before a step; false on time-out.
    bool waitUntilHeld();
    // Whether an answer is held before a step now (for callers that must keep their event loop turning).
    bool isHeld() const;

    int sessionsBuilt() const;
    std::vector<std::string> prewarmPrefixes() const;
    std::vector<std::string> prompts() const;
    std::string lastInstructions() const;
    std::vector<ExampleTurn> lastExamples() const;
    int cancels() const;
    // Processor time the answers have spent making their snapshots (the model's own share of a relay, which a
    // benchmark of the relay leaves out).
    double snapshotSeconds() const;

    std::optional<UnavailableReason> unavailableReason() const override { return reason; }
    std::shared_ptr<LanguageModelSession> makeSession(const std::string& instructions,
                                                      const std::vector<ExampleTurn>& examples) override;

private:
    friend class ScriptedSession;
    friend class ScriptedResponse;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Shared with the answers, never copied: like a real model, an answer makes each snapshot when it is asked
    // for, so no answer holds a copy of every snapshot it will give.
    std::shared_ptr<const std::vector<Step>> script_ = std::make_shared<const std::vector<Step>>();
    int permits_ = 0; // proceed() calls no held step has used yet
    int held_ = 0;    // answers waiting before a held step
    int sessions_ = 0;
    int cancels_ = 0;
    double snapshotSeconds_ = 0;
    std::vector<std::string> prewarms_;
    std::vector<std::string> prompts_;
    std::string instructions_;
    std::vector<ExampleTurn> examples_;
};

} // namespace parlane::platform
