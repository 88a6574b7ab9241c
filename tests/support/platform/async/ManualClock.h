#pragma once
// A clock for tests: time moves only when the test advances it, and due sleepers wake in order.

#include "platform/async/Clock.h"
#include "platform/async/Continuation.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace parlane::platform {

class ManualClock final : public Clock {
public:
    Instant now() const override;
    QCoro::Task<void> sleep(Duration duration, std::stop_token token = {}) override;
    using Clock::sleep;

    // Moves time forward by `by`, waking each sleeper due on the way in deadline order (ties: first come first)
    // and running the main loop after each wake, so that sleeps started by a woken task are honoured too.
    void advance(Duration by);
    void advance(double bySeconds) { advance(seconds(bySeconds)); }
    // Number of coroutines sleeping now.
    std::size_t sleeperCount() const;

private:
    struct Sleeper {
        Instant deadline;
        std::uint64_t order;
        Continuation<void> continuation;
    };
    void cancelSleeper(std::uint64_t order);

    mutable std::mutex mutex_;
    Instant now_{};
    std::uint64_t nextOrder_ = 0;
    std::vector<Sleeper> sleepers_;
};

} // namespace parlane::platform
