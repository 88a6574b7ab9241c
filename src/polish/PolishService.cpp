#include "polish/PolishService.h"

#include "catalog/ModelRegistry.h"
#include "platform/async/CancellationError.h"
#include "platform/async/Worker.h"
#include "polish/LocalPolishRun.h"
#include "polish/PolishError.h"
#include "polish/PolishLimits.h"
#include "polish/PolishServiceState.h"
#include "polish/PolishSwitches.h"

#include <system_error>

namespace parlane {

namespace {

using StatePtr = std::shared_ptr<PolishService::State>;

PolishService*& sharedSlot()
{
    static PolishService* service = nullptr;
    return service;
}

void cancelTask(std::optional<platform::TaskHandle<void>>& task)
{
    if (task)
        task->cancel();
    task.reset();
}

LocalPolishModel::Road selectedRoad()
{
    return isSpeculativeDecodingEnabled() ? LocalPolishModel::Road::speculative : LocalPolishModel::Road::client;
}

QCoro::Task<void> loadIn(StatePtr state, std::string modelID)
{
    // The previous model goes before the next one is read: one model in memory at a time.
    state->model.reset();
    // Only a plain file name of the models folder can name a model; nothing else is opened.
    const auto path = state->registry.installedPath(modelID);
    std::error_code ignored;
    if (!path || !std::filesystem::exists(*path, ignored))
        throw PolishError::modelNotInstalled(modelID);
    auto* loader = &state->loader;
    auto load = [loader, file = *path, road = selectedRoad()] {
        return loader->load(file, road, LocalModelParameters::polish());
    };
    auto model = co_await platform::onWorker(load);
    state->model = std::move(model);
    state->modelURL = path;
    state->currentModelID = modelID;
}

void unloadIn(const StatePtr& state)
{
    cancelTask(state->idleUnloadTask);
    // The stop signal stays: a run cut off this way ends as cancelled unless a reason came first.
    cancelTask(state->polishTask);
    state->model.reset();
    state->modelURL.reset();
    state->currentModelID.reset();
    state->loadingTask.reset();
}

void scheduleIdleUnloadIn(const StatePtr& state)
{
    cancelTask(state->idleUnloadTask);
    if (!state->model)
        return;
    std::weak_ptr<PolishService::State> weak = state;
    auto* clock = &state->clock;
    auto idle = [weak, clock](std::stop_token token) -> QCoro::Task<void> {
        co_await clock->sleep(PolishService::idleUnloadSeconds, token);
        const auto state = weak.lock();
        if (!state || state->closed || token.stop_requested())
            co_return;
        unloadIn(state);
    };
    state->idleUnloadTask = platform::spawn(std::move(idle));
}

void cancelIn(const StatePtr& state, PolishStopReason reason)
{
    if (!state->polishTask || state->polishTask->isFinished())
        return;
    if (state->polishStop)
        state->polishStop->record(reason);
    state->polishTask->cancel();
}

platform::AsyncStream<PolishStreamEvent> startPolishIn(const StatePtr& state, std::string transcript, Style style,
                                                       std::optional<std::string> modelID)
{
    cancelIn(state, PolishStopReason::cancelled);
    state->polishTask.reset();
    state->polishStop.reset();
    cancelTask(state->idleUnloadTask);
    state->router.markLive(PolishEngineRouter::Engine::local);
    const PolishLimits limits = polishLimits(transcript);
    const auto start = state->clock.now();

    platform::AsyncStream<PolishStreamEvent> events;
    auto stop = std::make_shared<PolishStopSignal>();
    const std::uint64_t generation = ++state->runGeneration;
    LocalPolishRunInputs inputs{events,           modelID.value_or(std::string()), start, std::move(transcript),
                                std::move(style), limits.cap,                      limits.budget, stop};
    auto run = [state, inputs = std::move(inputs)](std::stop_token token) {
        return runLocalPolish(state, inputs, std::move(token));
    };
    const auto task = platform::spawn(std::move(run));
    state->polishTask = task;
    state->polishStop = stop;

    // Not bound to the run: catches a run stalled inside one model call well past its budget.
    auto* clock = &state->clock;
    auto watch = [clock, stop, task, seconds = limits.budget + PolishService::watchdogGraceSeconds](
                     std::stop_token token) -> QCoro::Task<void> {
        co_await clock->sleep(seconds, token);
        if (token.stop_requested())
            co_return;
        stop->record(PolishStopReason::timedOut);
        task.cancel();
    };
    const auto watchdog = platform::spawn(std::move(watch));
    cancelTask(state->watchdogTask);
    state->watchdogTask = watchdog;

    auto afterRun = [state, task, watchdog, generation](std::stop_token) -> QCoro::Task<void> {
        try {
            co_await task.value();
        } catch (...) {
            // The run reports its own failures as events.
        }
        watchdog.cancel();
        // A newer run owns the router's mark and the idle timer: an older run's end leaves both alone.
        if (state->closed || generation != state->runGeneration)
            co_return;
        state->router.clearLive(PolishEngineRouter::Engine::local);
        scheduleIdleUnloadIn(state);
    };
    platform::spawn(std::move(afterRun));
    return events;
}

} // namespace

QCoro::Task<PolishTiming::LoadState> ensureLoadedIn(StatePtr state, std::string modelID)
{
    if (state->loadingTask) {
        const auto running = *state->loadingTask;
        if (state->currentModelID == modelID) {
            co_await running.value();
            co_return PolishTiming::LoadState::joinedPrewarm;
        }
        try {
            co_await running.value();
        } catch (...) {
            // Another model's load: its outcome is not ours.
        }
    }
    if (state->currentModelID == modelID && state->model && state->model->road() == selectedRoad())
        co_return PolishTiming::LoadState::warm;

    auto load = [state, modelID](std::stop_token) { return loadIn(state, modelID); };
    const auto task = platform::spawn(std::move(load));
    const bool stillLoading = !task.isFinished();
    if (stillLoading) {
        state->loadingTask = task;
        state->currentModelID = modelID;
    }
    std::exception_ptr failure;
    try {
        co_await task.value();
    } catch (...) {
        failure = std::current_exception();
    }
    // An unload may have cleared the fields meanwhile; only this load's own marks are undone.
    const bool ours = !stillLoading || (state->loadingTask && state->loadingTask->token() == task.token());
    if (ours) {
        state->loadingTask.reset();
        if (failure)
            state->currentModelID.reset();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return PolishTiming::LoadState::cold;
}

PolishService::PolishService(ModelRegistry& registry, platform::Clock& clock, LocalPolishModelLoader& loader,
                             PolishEngineRouter& router)
    : state_(std::make_shared<State>(registry, clock, loader, router))
{
}

PolishService::~PolishService()
{
    if (sharedSlot() == this)
        sharedSlot() = nullptr;
    state_->closed = true;
    cancelTask(state_->idleUnloadTask);
    cancelTask(state_->watchdogTask);
    if (state_->polishTask)
        state_->polishTask->cancel();
}

PolishService* PolishService::shared() { return sharedSlot(); }
void PolishService::setShared(PolishService* service) { sharedSlot() = service; }

platform::AsyncStream<PolishStreamEvent> PolishService::startPolish(std::string transcript, Style style,
                                                                    std::optional<std::string> modelID)
{
    return startPolishIn(state_, std::move(transcript), std::move(style), std::move(modelID));
}

void PolishService::cancel(PolishStopReason reason) { cancelIn(state_, reason); }

QCoro::Task<void> PolishService::prewarm(std::string modelID)
{
    return [](StatePtr state, std::string id) -> QCoro::Task<void> {
        cancelTask(state->idleUnloadTask);
        bool loaded = false;
        try {
            co_await ensureLoadedIn(state, id);
            loaded = true;
        } catch (...) {
            // The run that follows meets the same error and reports it.
        }
        if (state->closed)
            co_return;
        if (loaded)
            scheduleIdleUnloadIn(state);
        else
            cancelTask(state->idleUnloadTask);
    }(state_, std::move(modelID));
}

QCoro::Task<PolishTiming::LoadState> PolishService::ensureLoaded(std::string modelID)
{
    return ensureLoadedIn(state_, std::move(modelID));
}

void PolishService::unload() { unloadIn(state_); }
void PolishService::scheduleIdleUnload() { scheduleIdleUnloadIn(state_); }

std::optional<std::string> PolishService::currentModelID() const { return state_->currentModelID; }
std::optional<std::filesystem::path> PolishService::modelURL() const { return state_->modelURL; }
std::shared_ptr<LocalPolishModel> PolishService::model() const { return state_->model; }
std::shared_ptr<SpeculativeLlamaEngine> PolishService::speculativeEngine() const
{
    return state_->model ? state_->model->speculativeEngine() : nullptr;
}
std::shared_ptr<LocalLlmClient> PolishService::client() const
{
    return state_->model ? state_->model->client() : nullptr;
}
bool PolishService::isLoading() const { return state_->loadingTask.has_value(); }
bool PolishService::isPolishing() const { return state_->polishTask && !state_->polishTask->isFinished(); }
bool PolishService::isIdleUnloadArmed() const { return state_->idleUnloadTask.has_value(); }
std::optional<PolishPrefixCache::Outcome> PolishService::lastPrefixCache() const { return state_->lastPrefixCache; }
platform::Clock& PolishService::clock() const { return state_->clock; }

} // namespace parlane
