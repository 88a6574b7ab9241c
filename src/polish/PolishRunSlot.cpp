/*
 * Keeps at most one polish run per engine. All state lives in a Shared block held by shared
 * pointer, which the run, watchdog and after-run coroutines also capture, so they can outlive the
 * slot. Each start cancels the previous run and launches three tasks in the scope: the run, a
 * watchdog sleeping for budget plus grace, and an after-run waiting on the run. A generation
 * counter ties each after-run to its own start, and closed makes every later after-run a no-op.
 */
#include "polish/PolishRunSlot.h"

#include <utility>

namespace parlane {

struct PolishRunSlot::Shared {
    Shared(platform::Clock& clock, PolishEngineRouter& router, PolishEngineRouter::Engine engine,
           platform::TaskScope* scope)
        : clock(clock), router(router), engine(engine), scope(scope)
    {
    }
    platform::Clock& clock;
    PolishEngineRouter& router;
    PolishEngineRouter::Engine engine;
    platform::TaskScope* scope;
    std::optional<platform::TaskHandle<void>> polishTask;
    std::shared_ptr<PolishStopSignal> polishStop;
    std::optional<platform::TaskHandle<void>> watchdogTask;
    // Incremented by each start. An after-run acts only when its captured value still equals this.
    std::uint64_t generation = 0;
    bool closed = false;
};

PolishRunSlot::PolishRunSlot(platform::Clock& clock, PolishEngineRouter& router, PolishEngineRouter::Engine engine,
                             platform::TaskScope* scope)
    : shared_(std::make_shared<Shared>(clock, router, engine, scope))
{
}

void PolishRunSlot::close()
{
    shared_->closed = true;
    if (shared_->watchdogTask)
        shared_->watchdogTask->cancel();
    if (shared_->polishTask)
        shared_->polishTask->cancel();
}

void PolishRunSlot::cancel(PolishStopReason reason)
{
    // With no live run, no reason is recorded, so a stale stop signal cannot collect one.
    if (!isRunning())
        return;
    if (shared_->polishStop)
        shared_->polishStop->record(reason);
    shared_->polishTask->cancel();
}

void PolishRunSlot::stopRun()
{
    if (shared_->polishTask)
        shared_->polishTask->cancel();
    // polishStop is kept, yet a later cancel records nothing because isRunning is now false.
    shared_->polishTask.reset();
}

bool PolishRunSlot::isRunning() const
{
    return shared_->polishTask && !shared_->polishTask->isFinished();
}

void PolishRunSlot::start(double budgetSeconds, Run run, std::function<void()> afterNewestRun)
{
    const auto shared = shared_;
    // Records cancelled on the previous run's stop signal only if that run is still going.
    cancel(PolishStopReason::cancelled);
    shared->polishTask.reset();
    shared->polishStop.reset();
    shared->router.markLive(shared->engine);

    auto stop = std::make_shared<PolishStopSignal>();
    // The first start gives 1. A second start before the first run ends gives 2, so the first
    // after-run sees 1 != 2 and returns without clearing the live mark.
    const std::uint64_t generation = ++shared->generation;
    auto body = [run = std::move(run), stop](std::stop_token token) { return run(stop, std::move(token)); };
    const auto task = platform::startIn(shared->scope, std::move(body));
    shared->polishTask = task;
    shared->polishStop = stop;

    // Not bound to the run: catches a run stalled inside one call well past its budget.
    auto* clock = &shared->clock;
    // The watchdog sleeps for the budget plus 60 seconds. For example, a 20 second budget gives 80
    // seconds.
    auto watch = [clock, stop, task,
                  seconds = budgetSeconds + watchdogGraceSeconds](std::stop_token token) -> QCoro::Task<void> {
        co_await clock->sleep(seconds, token);
        // A cancelled watchdog wakes early and records nothing.
        if (token.stop_requested())
            co_return;
        stop->record(PolishStopReason::timedOut);
        task.cancel();
    };
    const auto watchdog = platform::startIn(shared->scope, std::move(watch));
    // The previous watchdog is cancelled here because its own after-run may not have run yet.
    if (shared->watchdogTask)
        shared->watchdogTask->cancel();
    shared->watchdogTask = watchdog;

    auto afterRun = [shared, task, watchdog, generation,
                     afterNewestRun = std::move(afterNewestRun)](std::stop_token) -> QCoro::Task<void> {
        try {
            // The run's exception, if any, surfaces here and is swallowed, so the cleanup below
            // always runs.
            co_await task.value();
        } catch (...) {
            // The run reports its own failures as events.
        }
        // Cancelled whatever the generation, since each watchdog belongs to one run only.
        watchdog.cancel();
        // A newer run owns the live mark and the engine's timers: an older run's end leaves them alone.
        if (shared->closed || generation != shared->generation)
            co_return;
        shared->router.clearLive(shared->engine);
        if (afterNewestRun)
            afterNewestRun();
    };
    // The after-run handle is not kept. The task holds shared itself, so the slot's destruction
    // does not free what it reads.
    platform::startIn(shared->scope, std::move(afterRun));
}

} // namespace parlane
