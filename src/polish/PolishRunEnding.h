#pragma once
// The endings of one polish run, the same on either engine. Each sends the run's closing event, when it has one,
// and finishes its stream; once the run has begun timing its answer, each also completes the timing record with
// how the run ended and logs it.

#include "platform/async/AsyncStream.h"
#include "platform/async/Clock.h"
#include "polish/PolishStopSignal.h"
#include "polish/PolishStreamEvent.h"
#include "polish/PolishTiming.h"

#include <functional>
#include <memory>
#include <optional>

namespace parlane {

class PolishTimingLog;

class PolishRunEnding {
public:
    // The engine's own figures, added to the record at the moment the run ends (`now`).
    using Figures = std::function<void(PolishTiming& timing, platform::Clock::Instant now)>;

    // `start`: when the polish was asked for, where its polish time begins. The record starts as `timing` and is
    // logged into `log`.
    PolishRunEnding(platform::AsyncStream<PolishStreamEvent> events, std::shared_ptr<PolishStopSignal> stop,
                    const platform::Clock& clock, platform::Clock::Instant start, PolishTiming timing,
                    PolishTimingLog& log);

    // The record the run fills as it goes.
    PolishTiming& timing() { return timing_; }
    // From now on every ending logs the record, with `figures` added.
    void beginTiming(Figures figures) { figures_ = std::move(figures); }

    // A piece of the answer.
    void send(PolishStreamEvent event) const { events_.push(std::move(event)); }

    // Stopped from outside: with the reason recorded on the run's stop signal, else `cancelled`.
    void cancelled();
    void stopped(PolishStopReason reason);
    void failed(PolishEngineError error);
    void incomplete();
    // The answer is all sent; also a run that had nothing to polish with.
    void finished();

private:
    void end(std::optional<PolishStreamEvent> closing, PolishTiming::Ending how);

    platform::AsyncStream<PolishStreamEvent> events_;
    std::shared_ptr<PolishStopSignal> stop_;
    const platform::Clock& clock_;
    platform::Clock::Instant start_;
    PolishTiming timing_;
    PolishTimingLog& log_;
    Figures figures_;
};

} // namespace parlane
