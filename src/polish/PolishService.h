#pragma once
// The local polish engine: keeps at most one GGUF model loaded, runs at most one polish at a time and hands each
// polish to its caller as a stream of events. Its state lives on the main thread, so calls are serialised; loads
// and model calls run on workers. Its tasks co-own that state, so the service may go while a call still runs.

#include "model/Style.h"
#include "platform/async/AsyncStream.h"
#include "platform/async/Clock.h"
#include "polish/LocalPolishModel.h"
#include "polish/PolishEngineRouter.h"
#include "polish/PolishStopReason.h"
#include "polish/PolishStreamEvent.h"
#include "polish/PolishTiming.h"

#include <QCoro/QCoroTask>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace parlane {

namespace platform {
class LanguageRecognizer;
class TaskScope;
} // namespace platform

class ModelRegistry;
class PolishSwitches;
class PolishTimingLog;

class PolishService {
public:
    // How long a loaded model stays after its last run or prewarm.
    static constexpr double idleUnloadSeconds = 300;

    // `router` is the one the application's other polish service and its cancels share; `switches` choose the
    // road and the prefix cache, each run's figures go to `timingLog`, and `languages` tells the transcript's
    // language (for the prompt's examples and the output's checks). Its tasks are kept by `scope` too, when given.
    PolishService(ModelRegistry& registry, platform::Clock& clock, LocalPolishModelLoader& loader,
                  PolishEngineRouter& router, const PolishSwitches& switches, PolishTimingLog& timingLog,
                  const platform::LanguageRecognizer& languages, platform::TaskScope* scope = nullptr);
    // Stops the run, the watchdog and the idle timer; a model call in flight ends at its next step.
    ~PolishService();
    PolishService(const PolishService&) = delete;
    PolishService& operator=(const PolishService&) = delete;

    // Cancels a run in progress (reason `cancelled`), starts a new one and returns its events at once. The stream
    // ends after the run's last event; the run never fails it.
    platform::AsyncStream<PolishStreamEvent> startPolish(std::string transcript, Style style,
                                                         std::optional<std::string> modelID);
    // Records the reason (the first one wins) and stops the run in progress; nothing without one.
    void cancel(PolishStopReason reason);
    // Loads the model ahead of a run and arms the idle unload; every error is swallowed.
    QCoro::Task<void> prewarm(std::string modelID);
    // Joins a load of the same model in flight; throws PolishError or the road's load error.
    QCoro::Task<PolishTiming::LoadState> ensureLoaded(std::string modelID);
    // Stops the run without a reason and releases the model; a run keeps its own reference until it ends.
    void unload();
    // Releases the model idleUnloadSeconds from now, when one is loaded.
    void scheduleIdleUnload();

    std::optional<std::string> currentModelID() const;
    std::optional<std::filesystem::path> modelURL() const;
    // The loaded model, on whichever road.
    std::shared_ptr<LocalPolishModel> model() const;
    std::shared_ptr<SpeculativeLlamaEngine> speculativeEngine() const;
    std::shared_ptr<LocalLlmClient> client() const;
    bool isLoading() const;
    bool isPolishing() const;
    bool isIdleUnloadArmed() const;
    std::optional<PolishPrefixCache::Outcome> lastPrefixCache() const;
    platform::Clock& clock() const;
    // The registry whose models folder the service loads from.
    ModelRegistry& registry() const;
    // What tells the language of a transcript and of the model's answer.
    const platform::LanguageRecognizer& languages() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace parlane
