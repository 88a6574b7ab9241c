/*
 * The local polish engine, with all state in one shared State block. Every coroutine here captures
 * it, strongly or weakly for the idle timer. startPolish hands each run to the run slot, and
 * loading goes through a single-flight load so concurrent requests for a model share one load. An
 * idle-unload timer is disarmed before a run or prewarm and re-armed when the newest run ends or a
 * prewarm succeeds. Once the service is destroyed, State is marked closed, and tasks still pending
 * check that flag and stop.
 */
#include "polish/PolishService.h"

#include "catalog/ModelRegistry.h"
#include "platform/async/CancellationError.h"
#include "platform/async/Worker.h"
#include "platform/log/Logger.h"
#include "polish/LlamaError.h"
#include "polish/LocalPolishRun.h"
#include "polish/PolishError.h"
#include "polish/PolishLimits.h"
#include "polish/PolishServiceState.h"
#include "polish/PolishSwitches.h"

#include <fmt/format.h>

#include <system_error>

namespace parlane {

namespace {

using StatePtr = std::shared_ptr<PolishService::State>;

// Read fresh on every call, so flipping the switch makes a loaded model on the other road count as
// not loaded.
LocalPolishModel::Road selectedRoad(const PolishSwitches& switches)
{
    return switches.isSpeculativeDecodingEnabled() ? LocalPolishModel::Road::speculative
                                                   : LocalPolishModel::Road::client;
}

// State is updated only after a successful load. If any check or the load throws, no model is left
// in memory.
QCoro::Task<void> loadIn(StatePtr state, std::string modelID)
{
    // The previous model goes before the next one is read: one model in memory at a time.
    state->model.reset();
    // Only a plain file name of the models folder can name a model; nothing else is opened.
    const auto path = state->registry.installedPath(modelID);
    std::error_code ignored;
    // The error-code overload makes a filesystem error count as a missing model instead of
    // throwing.
    if (!path || !std::filesystem::exists(*path, ignored))
        throw PolishError::modelNotInstalled(modelID);
    // A size fault is logged with the file name and reported as a load failure, so the file is
    // never read.
    if (const auto fault = state->registry.installedSizeFault(modelID)) {
        const std::string name = path->filename().string();
        platform::Logger("llama").error(fmt::format("Refusing {}: {}", name, *fault));
        throw LlamaError::modelLoadFailed(name);
    }
    auto* loader = &state->loader;
    // The path and road are copied so the worker touches only the loader, not State.
    auto load = [loader, file = *path, road = selectedRoad(state->switches)] {
        return loader->load(file, road, LocalModelParameters::polish());
    };
    auto model = co_await platform::onWorker(load);
    state->model = std::move(model);
    state->modelURL = path;
    state->currentModelID = modelID;
}

// Clears everything loadIn sets, disarms the idle timer and stops any run, so nothing keeps using
// the dropped model.
void unloadIn(const StatePtr& state)
{
    platform::cancelTask(state->idleUnloadTask);
    // The stop signal stays: a run cut off this way ends as cancelled unless a reason came first.
    state->runs.stopRun();
    state->model.reset();
    state->modelURL.reset();
    state->currentModelID.reset();
    state->modelLoad.forget();
}

void scheduleIdleUnloadIn(const StatePtr& state)
{
    platform::cancelTask(state->idleUnloadTask);
    if (!state->model)
        return;
    // A weak pointer keeps the pending timer from holding State alive. If State is gone when it
    // wakes, nothing happens.
    std::weak_ptr<PolishService::State> weak = state;
    auto* clock = &state->clock;
    auto idle = [weak, clock](std::stop_token token) -> QCoro::Task<void> {
        co_await clock->sleep(PolishService::idleUnloadSeconds, token);
        const auto state = weak.lock();
        // Rechecked after waking, since the service may have closed or the timer been disarmed
        // during the sleep.
        if (!state || state->closed || token.stop_requested())
            co_return;
        unloadIn(state);
    };
    state->idleUnloadTask = platform::startIn(state->scope, std::move(idle));
}

platform::AsyncStream<PolishStreamEvent> startPolishIn(const StatePtr& state, std::string transcript, Style style,
                                                       std::optional<std::string> modelID)
{
    platform::AsyncStream<PolishStreamEvent> events;
    // The budget also sets the run slot's watchdog deadline.
    const PolishLimits limits = polishLimits(transcript);
    // The stop signal stays null here and is filled in for each run below.
    LocalPolishRunInputs inputs{events,
                                modelID.value_or(std::string()),
                                state->clock.now(),
                                std::move(transcript),
                                std::move(style),
                                limits.cap,
                                limits.budget,
                                nullptr};
    auto run = [state, inputs = std::move(inputs)](std::shared_ptr<PolishStopSignal> stop, std::stop_token token) {
        // A copy is taken per call, so the captured inputs stay intact for the function object.
        auto runInputs = inputs;
        runInputs.stop = std::move(stop);
        return runLocalPolish(state, std::move(runInputs), std::move(token));
    };
    // Runs only after the newest run ends, so the idle timer starts only once no run needs the
    // model.
    auto afterNewestRun = [state] {
        if (!state->closed)
            scheduleIdleUnloadIn(state);
    };
    // The idle timer is disarmed first: nothing may unload the model the run is about to use.
    platform::cancelTask(state->idleUnloadTask);
    state->runs.start(limits.budget, std::move(run), std::move(afterNewestRun));
    return events;
}

} // namespace

// Maps load outcomes to timing states: joining a load in flight gives joinedPrewarm, an already
// suitable model gives warm, and a fresh load gives cold.
QCoro::Task<PolishTiming::LoadState> ensureLoadedIn(StatePtr state, std::string modelID)
{
    // A model loaded on the other road does not count as loaded and is reloaded.
    auto isLoaded = [state] { return state->model && state->model->road() == selectedRoad(state->switches); };
    auto load = [state, modelID](std::stop_token) { return loadIn(state, modelID); };
    switch (co_await state->modelLoad.ensure(state->currentModelID, modelID, isLoaded, load)) {
    case platform::SingleFlightLoad::Outcome::joined: co_return PolishTiming::LoadState::joinedPrewarm;
    case platform::SingleFlightLoad::Outcome::alreadyLoaded: co_return PolishTiming::LoadState::warm;
    case platform::SingleFlightLoad::Outcome::loaded: break;
    }
    co_return PolishTiming::LoadState::cold;
}

PolishService::PolishService(ModelRegistry& registry, platform::Clock& clock, LocalPolishModelLoader& loader,
                             PolishEngineRouter& router, const PolishSwitches& switches, PolishTimingLog& timingLog,
                             const platform::LanguageRecognizer& languages, platform::TaskScope* scope)
    : state_(std::make_shared<State>(registry, clock, loader, router, switches, timingLog, languages, scope))
{
}

PolishService::~PolishService()
{
    // Set first, so tasks woken by the cancellations below see the service as closed.
    state_->closed = true;
    platform::cancelTask(state_->idleUnloadTask);
    state_->runs.close();
}

platform::AsyncStream<PolishStreamEvent> PolishService::startPolish(std::string transcript, Style style,
                                                                    std::optional<std::string> modelID)
{
    return startPolishIn(state_, std::move(transcript), std::move(style), std::move(modelID));
}

void PolishService::cancel(PolishStopReason reason)
{
    state_->runs.cancel(reason);
}

QCoro::Task<void> PolishService::prewarm(std::string modelID)
{
    // The state and id are passed as coroutine parameters, which are stored in the coroutine
    // frame, rather than captured by a temporary lambda.
    return [](StatePtr state, std::string id) -> QCoro::Task<void> {
        platform::cancelTask(state->idleUnloadTask);
        bool loaded = false;
        try {
            co_await ensureLoadedIn(state, id);
            loaded = true;
        } catch (...) {
            // The run that follows meets the same error and reports it.
        }
        // A service closed during the load leaves the timer alone.
        if (state->closed)
            co_return;
        // A failed load leaves the timer disarmed, while a successful one re-arms it.
        if (loaded)
            scheduleIdleUnloadIn(state);
        else
            platform::cancelTask(state->idleUnloadTask);
    }(state_, std::move(modelID));
}

QCoro::Task<PolishTiming::LoadState> PolishService::ensureLoaded(std::string modelID)
{
    return ensureLoadedIn(state_, std::move(modelID));
}

void PolishService::unload()
{
    unloadIn(state_);
}
void PolishService::scheduleIdleUnload()
{
    scheduleIdleUnloadIn(state_);
}

std::optional<std::string> PolishService::currentModelID() const
{
    return state_->currentModelID;
}
std::optional<std::filesystem::path> PolishService::modelURL() const
{
    return state_->modelURL;
}
std::shared_ptr<LocalPolishModel> PolishService::model() const
{
    return state_->model;
}
std::shared_ptr<SpeculativeLlamaEngine> PolishService::speculativeEngine() const
{
    return state_->model ? state_->model->speculativeEngine() : nullptr;
}
std::shared_ptr<LocalLlmClient> PolishService::client() const
{
    return state_->model ? state_->model->client() : nullptr;
}
bool PolishService::isLoading() const
{
    return state_->modelLoad.isLoading();
}
bool PolishService::isPolishing() const
{
    return state_->runs.isRunning();
}
bool PolishService::isIdleUnloadArmed() const
{
    return state_->idleUnloadTask.has_value();
}
std::optional<PolishPrefixCache::Outcome> PolishService::lastPrefixCache() const
{
    return state_->lastPrefixCache;
}
platform::Clock& PolishService::clock() const
{
    return state_->clock;
}

ModelRegistry& PolishService::registry() const
{
    return state_->registry;
}

const platform::LanguageRecognizer& PolishService::languages() const
{
    return state_->languages;
}

} // namespace parlane
