#include "polish/PolishTimingLog.h"

#include "platform/async/Clock.h"
#include "platform/log/Logger.h"
#include "polish/PolishSwitches.h"

#include <mutex>
#include <string>

namespace parlane::PolishTimingLog {
namespace {

// A take end that arrived before its run's record is joined only when the record follows this quickly.
constexpr double kPendingTakeWindow = 0.5;

struct PendingTake {
    double seconds;
    platform::Clock::Instant at;
};

struct State {
    std::mutex mutex;
    std::optional<PolishTiming> latest;
    std::optional<PendingTake> pendingTake;
};

State& state()
{
    static State shared;
    return shared;
}

void logLine(const std::string& line)
{
    static const platform::Logger logger("polish-timing");
    logger.info(line);
}

} // namespace

void record(PolishTiming timing, const platform::Clock& clock)
{
    if (!isTimingLogEnabled())
        return;
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.pendingTake) {
            const double age = platform::secondsBetween(s.pendingTake->at, clock.now());
            if (age < kPendingTakeWindow)
                timing.stopToTextSeconds = s.pendingTake->seconds;
            s.pendingTake.reset();
        }
        s.latest = timing;
    }
    logLine(timing.summaryLine());
}

void takeDidFinish(double seconds, const platform::Clock& clock)
{
    if (!isTimingLogEnabled())
        return;
    State& s = state();
    std::optional<PolishTiming> updated;
    {
        std::lock_guard lock(s.mutex);
        if (!s.latest)
            s.pendingTake = PendingTake{seconds, clock.now()};
        else if (!s.latest->stopToTextSeconds) {
            s.latest->stopToTextSeconds = seconds;
            updated = s.latest;
        }
    }
    if (updated)
        logLine(updated->summaryLine());
}

void resetForTake()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.latest.reset();
    s.pendingTake.reset();
}

std::optional<PolishTiming> latest()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.latest;
}

} // namespace parlane::PolishTimingLog
