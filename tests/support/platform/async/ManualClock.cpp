/*
 * Keeps sleeping coroutines in a list under one mutex, each with its deadline, arrival order and
 * continuation. sleep adds one, a stop token removes it and resumes it with a CancellationError,
 * and advance wakes those due up to the target time. Time moves only inside advance.
 */
#include "support/platform/async/ManualClock.h"

#include "platform/async/MainThread.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace parlane::platform {

namespace {
using StopCallback = std::stop_callback<std::function<void()>>;
} // namespace

Clock::Instant ManualClock::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

QCoro::Task<void> ManualClock::sleep(Duration duration, std::stop_token token)
{
    checkCancellation(token);
    std::optional<StopCallback> onCancel;
    auto awaiter = withContinuation<void>([&](Continuation<void> continuation) {
        std::uint64_t order;
        {
            std::lock_guard lock(mutex_);
            order = nextOrder_++;
            // A negative duration counts as zero: sleep(-1 s) at t = 10 gets deadline 10, and even
            // advance(0) wakes it.
            sleepers_.push_back(Sleeper{now_ + std::max(duration, Duration::zero()), order, continuation});
        }
        // Registered after the lock is released, because a token already stopped runs the callback
        // inside emplace and cancelSleeper takes the same mutex.
        onCancel.emplace(token, [this, order] { cancelSleeper(order); });
    });
    co_await awaiter;
}

void ManualClock::cancelSleeper(std::uint64_t order)
{
    std::optional<Continuation<void>> found;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(sleepers_.begin(), sleepers_.end(), [&](const Sleeper& s) { return s.order == order; });
        // Not found means advance already woke it; cancelling is then a no-op.
        if (it == sleepers_.end())
            return;
        found = it->continuation;
        sleepers_.erase(it);
    }
    // Resumed outside the lock, so the woken coroutine may sleep again.
    found->resumeThrowing(std::make_exception_ptr(CancellationError()));
}

void ManualClock::advance(Duration by)
{
    Instant target;
    {
        std::lock_guard lock(mutex_);
        // The target is fixed before any wake, so a sleep started by a woken task wakes in this
        // call only if due by then.
        target = now_ + by;
    }
    drainMainQueue();
    for (;;) {
        std::optional<Continuation<void>> due;
        {
            std::lock_guard lock(mutex_);
            auto earliest =
                std::min_element(sleepers_.begin(), sleepers_.end(), [](const Sleeper& a, const Sleeper& b) {
                    return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
                });
            if (earliest == sleepers_.end() || earliest->deadline > target) {
                now_ = target;
                break;
            }
            // The clock shows each deadline as its sleeper wakes, never going back. With sleepers
            // at 0.5 and 0.2 and advance(1) from 0, the 0.2 sleeper wakes at 0.2, the 0.5 one at
            // 0.5, and the clock then ends at 1.
            now_ = std::max(now_, earliest->deadline);
            due = earliest->continuation;
            sleepers_.erase(earliest);
        }
        due->resume();
        drainMainQueue();
    }
    drainMainQueue();
}

std::size_t ManualClock::sleeperCount() const
{
    std::lock_guard lock(mutex_);
    return sleepers_.size();
}

} // namespace parlane::platform
