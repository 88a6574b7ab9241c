#pragma once
// Scripted local models for the polish service: each run plays a script of pieces, stalls and failures on the
// worker that steps it, so tests drive the service's every road without llama.cpp.

#include "platform/async/AsyncStream.h"
#include "polish/LocalPolishModel.h"
#include "polish/PolishStreamEvent.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace parlane::testing {

// A point a scripted call waits at until the test opens it, or until the call is asked to stop.
class ScriptGate {
public:
    void open();
    // Called by the scripted model on its worker; false when it left because of the stop request.
    bool pass(const std::stop_token& stop);
    // Whether a call is waiting here now, and how many calls have left it.
    bool isWaiting() const;
    int departures() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool open_ = false;
    bool waiting_ = false;
    int departures_ = 0;
};

struct ScriptedStep {
    enum class Kind { piece, fail, stall };
    Kind kind = Kind::piece;
    std::string text; // the piece, or the failure's description
    std::shared_ptr<ScriptGate> gate;

    static ScriptedStep piece(std::string text) { return {Kind::piece, std::move(text), nullptr}; }
    static ScriptedStep fail(std::string description) { return {Kind::fail, std::move(description), nullptr}; }
    // Waits at the gate; a stop while waiting ends the generation.
    static ScriptedStep stall(std::shared_ptr<ScriptGate> gate) { return {Kind::stall, {}, std::move(gate)}; }
};

// What one run of a scripted model does.
struct ModelScript {
    std::vector<ScriptedStep> steps;
    // The prompt's decoding fails with this description.
    std::optional<std::string> startFailure;
    // The prompt's decoding waits here first (a stop while waiting is a cancelled prefill).
    std::shared_ptr<ScriptGate> startGate;
    // The prefix outcome the speculative road reports.
    PolishPrefixCache::Outcome prefixCache = PolishPrefixCache::Outcome::off;

    // One piece per text.
    static ModelScript pieces(const std::vector<std::string>& texts);
};

// The scripts the next runs play, in order (the last one is played again when they run out), and what the
// models were asked. Shared by every model one loader makes. A script added for a text goes, once, to the first
// run whose prompt holds that text, whichever order the runs reach the model in.
class ScriptBook {
public:
    void add(ModelScript script);
    void addFor(std::string promptText, ModelScript script);
    ModelScript next(const std::string& prompt);
    void recordPrompt(const LocalPolishModel::Prompt& prompt);
    std::vector<LocalPolishModel::Prompt> prompts() const;
    // Generations started and generations whose last call has returned.
    int started() const;
    int ended() const;
    void noteStarted();
    void noteEnded();

private:
    mutable std::mutex mutex_;
    std::deque<ModelScript> scripts_;
    std::vector<std::pair<std::string, ModelScript>> keyed_;
    std::optional<ModelScript> last_;
    std::vector<LocalPolishModel::Prompt> prompts_;
    int started_ = 0;
    int ended_ = 0;
};

// Loads scripted models for any file that exists; a load can be made to fail or to wait at a gate.
class ScriptedPolishLoader final : public LocalPolishModelLoader {
public:
    struct Load {
        std::filesystem::path file;
        LocalPolishModel::Road road;
        // Whether every model loaded before had been released when this one was asked for.
        bool othersReleased = true;
    };

    std::shared_ptr<LocalPolishModel> load(const std::filesystem::path& file, LocalPolishModel::Road road,
                                           const LocalModelParameters& parameters) override;

    ScriptBook& book() { return *book_; }
    void failLoadsWith(std::optional<std::string> description);
    void holdLoadsAt(std::shared_ptr<ScriptGate> gate);
    std::vector<Load> loads() const;

private:
    std::shared_ptr<ScriptBook> book_ = std::make_shared<ScriptBook>();
    mutable std::mutex mutex_;
    std::optional<std::string> failure_;
    std::shared_ptr<ScriptGate> gate_;
    std::vector<Load> loads_;
    std::vector<std::weak_ptr<LocalPolishModel>> made_;
};

// Runs the main loop until the stream ends; its events in order.
std::vector<PolishStreamEvent> collectEvents(platform::AsyncStream<PolishStreamEvent> stream);
// The token texts joined.
std::string tokenText(const std::vector<PolishStreamEvent>& events);
// Runs the main loop until `done` holds (the real-work guard fails the test rather than hang it).
void runEventsUntil(const std::function<bool()>& done);

} // namespace parlane::testing
