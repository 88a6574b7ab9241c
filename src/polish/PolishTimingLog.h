#pragma once
// The optional timing log: one line of figures per polish run, in the system log under "polish-timing", with the
// take's stop-to-text time joined to it whichever of the two arrives first. Main makes one for the application;
// both polish services record into it and the take reports its end to it. Safe to use from any thread.

#include "platform/async/Clock.h"
#include "polish/PolishTiming.h"

#include <mutex>
#include <optional>

namespace parlane {

class PolishSwitches;

class PolishTimingLog {
public:
    // Logs while `switches` has the timing log on; keeps `switches`, which outlive it.
    explicit PolishTimingLog(const PolishSwitches& switches) : switches_(switches) {}
    PolishTimingLog(const PolishTimingLog&) = delete;
    PolishTimingLog& operator=(const PolishTimingLog&) = delete;

    // Stores the run's record as the take's latest (folding in a take end that arrived less than 0.5 s before)
    // and logs its line; `clock` is the run's. Nothing when the log is off.
    void record(PolishTiming timing, const platform::Clock& clock);
    // Gives the latest record its stop-to-text seconds and logs the line again, or parks the figure for the run's
    // record; `clock` is the take's. Nothing when the log is off, or when the latest record has the figure already.
    void takeDidFinish(double seconds, const platform::Clock& clock);
    // Forgets the latest record and any parked take end, whether the log is on or off.
    void resetForTake();

    // The record of the current take's run, as last stored.
    std::optional<PolishTiming> latest() const;

private:
    struct PendingTake {
        double seconds;
        platform::Clock::Instant at;
    };

    const PolishSwitches& switches_;
    mutable std::mutex mutex_;
    std::optional<PolishTiming> latest_;
    std::optional<PendingTake> pendingTake_;
};

} // namespace parlane
