#pragma once
// The one-run-at-a-time part that both polish engines share: each start cancels the previous run (reason
// `cancelled`), marks the engine live, starts the run with a fresh stop signal, a watchdog that stops a run stalled
// past its budget, and an after-run task. Runs are numbered: only the newest run's end clears the engine's live
// mark and calls the engine back, so an older run's end never undoes a newer run's state. Main thread only.

#include "platform/async/Clock.h"
#include "platform/async/TaskScope.h"
#include "polish/PolishEngineRouter.h"
#include "polish/PolishStopReason.h"
#include "polish/PolishStopSignal.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace parlane {

class PolishRunSlot {
public:
    // How long past its budget a run may stall before the watchdog stops it.
    static constexpr double watchdogGraceSeconds = 60;

    using Run = std::function<QCoro::Task<void>(std::shared_ptr<PolishStopSignal> stop, std::stop_token token)>;

    // Its tasks are kept by `scope` too, when given.
    PolishRunSlot(platform::Clock& clock, PolishEngineRouter& router, PolishEngineRouter::Engine engine,
                  platform::TaskScope* scope);
    ~PolishRunSlot() { close(); }
    PolishRunSlot(const PolishRunSlot&) = delete;
    PolishRunSlot& operator=(const PolishRunSlot&) = delete;

    // Cancels a run in progress, marks the engine live and starts `run`. `afterNewestRun` is called when the run
    // has ended, if it is still the newest and the slot still exists.
    void start(double budgetSeconds, Run run, std::function<void()> afterNewestRun);
    // Records the reason (the first one wins) and stops the run in progress; nothing without one.
    void cancel(PolishStopReason reason);
    // Stops the run in progress without a reason and forgets it (its stop signal stays).
    void stopRun();
    bool isRunning() const;
    // The owner is going: stops the run and the watchdog; the after-run task then does nothing.
    void close();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace parlane
