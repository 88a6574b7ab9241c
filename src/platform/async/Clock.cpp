/*
 * Implements the production clock: time comes from std::chrono::steady_clock, and a sleep is a
 * one-shot Qt timer that resumes a coroutine continuation. A stop callback on the token resumes
 * the same continuation with a CancellationError instead, and whichever comes first wins.
 */
#include "platform/async/Clock.h"

#include "platform/async/Continuation.h"

#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>

namespace parlane::platform {

namespace {
using StopCallback = std::stop_callback<std::function<void()>>;

std::function<void()> cancelling(Continuation<void> continuation)
{
    return [continuation] { continuation.resumeThrowing(std::make_exception_ptr(CancellationError())); };
}
} // namespace

QCoro::Task<void> Clock::sleep(double seconds, std::stop_token token)
{
    // Converts through seconds(), so 0.25 becomes 250000000 ns, then calls the virtual overload.
    return sleep(platform::seconds(seconds), std::move(token));
}

Clock::Instant SystemClock::now() const
{
    return std::chrono::steady_clock::now();
}

QCoro::Task<void> SystemClock::sleep(Duration duration, std::stop_token token)
{
    // A token that has already stopped throws before any timer is started.
    checkCancellation(token);
    std::optional<StopCallback> onCancel;
    auto awaiter = withContinuation<void>([&](Continuation<void> continuation) {
        // Negative durations clamp to zero, and the rest rounds up to whole milliseconds, so 1.2
        // ms waits 2 ms and never wakes early.
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(duration, Duration::zero())).count();
        // A timer that fires after a cancellation resumes nothing: the continuation is one-shot.
        QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, QCoreApplication::instance(),
                           [continuation] { continuation.resume(); });
        // If the token stopped after the check above, emplacing the callback runs it at once,
        // resuming with the error.
        onCancel.emplace(token, cancelling(continuation));
    });
    co_await awaiter;
}

} // namespace parlane::platform
