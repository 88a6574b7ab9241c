/*
 * Keeps the latest run's figures, so a take's stop-to-text time can be joined to them whether it
 * arrives before or after the run's record. One mutex guards the shared state; lines are logged
 * outside it. With the switch off, record and takeDidFinish do nothing.
 */
#include "polish/PolishTimingLog.h"

#include "platform/log/Logger.h"
#include "polish/PolishSwitches.h"

#include <string>

namespace parlane {
namespace {

// A take end that arrived before its run's record is joined only when the record follows this quickly.
constexpr double kPendingTakeWindow = 0.5;

void logLine(const std::string& line)
{
    static const platform::Logger logger("polish-timing");
    logger.info(line);
}

} // namespace

void PolishTimingLog::record(PolishTiming timing, const platform::Clock& clock)
{
    if (!switches_.isTimingLogEnabled())
        return;
    {
        std::lock_guard lock(mutex_);
        if (pendingTake_) {
            const double age = platform::secondsBetween(pendingTake_->at, clock.now());
            // A take that finished 0.3 s before the record is joined; at 0.6 s it is dropped. The
            // pending take is cleared either way.
            if (age < kPendingTakeWindow)
                timing.stopToTextSeconds = pendingTake_->seconds;
            pendingTake_.reset();
        }
        latest_ = timing;
    }
    logLine(timing.summaryLine());
}

void PolishTimingLog::takeDidFinish(double seconds, const platform::Clock& clock)
{
    if (!switches_.isTimingLogEnabled())
        return;
    std::optional<PolishTiming> updated;
    {
        std::lock_guard lock(mutex_);
        if (!latest_)
            pendingTake_ = PendingTake{seconds, clock.now()};
        else if (!latest_->stopToTextSeconds) {
            latest_->stopToTextSeconds = seconds;
            updated = latest_;
        }
    }
    if (updated)
        logLine(updated->summaryLine());
}

void PolishTimingLog::resetForTake()
{
    std::lock_guard lock(mutex_);
    latest_.reset();
    pendingTake_.reset();
}

std::optional<PolishTiming> PolishTimingLog::latest() const
{
    std::lock_guard lock(mutex_);
    return latest_;
}

} // namespace parlane
