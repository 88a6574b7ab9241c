#pragma once
// The one source of time for every timer of the system. Main makes the production clock (Qt timers) and hands it
// to whatever runs work over time; tests hand a ManualClock and move virtual time forward.

#include "platform/async/CancellationError.h"

#include <QCoro/QCoroTask>

#include <chrono>

namespace parlane::platform {

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using Instant = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    // Monotonic time.
    virtual Instant now() const = 0;
    // Suspends for `duration` (main thread); throws CancellationError as soon as the token asks to stop.
    virtual QCoro::Task<void> sleep(Duration duration, std::stop_token token = {}) = 0;
    QCoro::Task<void> sleep(double seconds, std::stop_token token = {});
};

// Seconds as a clock duration.
inline Clock::Duration seconds(double value)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
}

// Seconds between two instants.
inline double secondsBetween(Clock::Instant from, Clock::Instant to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Steady clock; sleeps are precise Qt timers on the main thread.
class SystemClock final : public Clock {
public:
    Instant now() const override;
    QCoro::Task<void> sleep(Duration duration, std::stop_token token = {}) override;
    using Clock::sleep;
};

} // namespace parlane::platform
