/*
 * Closes one polish run. Every public ending goes through end, which pushes an optional closing
 * event and finishes the stream. Only if beginTiming was called earlier does end also stamp how
 * the run ended, let the engine add its figures, set the elapsed time and log the record.
 */
#include "polish/PolishRunEnding.h"

#include "polish/PolishTimingLog.h"

namespace parlane {

PolishRunEnding::PolishRunEnding(platform::AsyncStream<PolishStreamEvent> events,
                                 std::shared_ptr<PolishStopSignal> stop, const platform::Clock& clock,
                                 platform::Clock::Instant start, PolishTiming timing, PolishTimingLog& log)
    : events_(std::move(events)), stop_(std::move(stop)), clock_(clock), start_(start), timing_(std::move(timing)),
      log_(log)
{
}

void PolishRunEnding::cancelled()
{
    stopped(stop_->reason().value_or(PolishStopReason::cancelled));
}

void PolishRunEnding::stopped(PolishStopReason reason)
{
    end(PolishStreamEvent::stopped(reason), PolishTiming::Ending::stopped(reason));
}

void PolishRunEnding::failed(PolishEngineError error)
{
    end(PolishStreamEvent::failed(std::move(error)), PolishTiming::Ending::failed());
}

void PolishRunEnding::incomplete()
{
    end(PolishStreamEvent::incomplete(), PolishTiming::Ending::incomplete());
}

void PolishRunEnding::finished()
{
    end(std::nullopt, PolishTiming::Ending::finished());
}

void PolishRunEnding::end(std::optional<PolishStreamEvent> closing, PolishTiming::Ending how)
{
    if (closing)
        events_.push(std::move(*closing));
    events_.finish();
    // A run that never began timing is not logged.
    if (!figures_)
        return;
    // One instant serves both the engine's figures and the elapsed time, so they agree.
    const auto now = clock_.now();
    timing_.ending = how;
    figures_(timing_, now);
    // Set after figures_ runs, so it overrides any value the figures wrote.
    timing_.polishSeconds = platform::secondsBetween(start_, now);
    log_.record(timing_, clock_);
}

} // namespace parlane
