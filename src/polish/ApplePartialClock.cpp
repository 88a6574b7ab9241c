/*
 * Stamps, under one lock, when a run's first and latest partial answers arrived and the latest
 * one's length, and turns a copy of those stamps into the run's timing record.
 */
#include "polish/ApplePartialClock.h"

namespace parlane {

void ApplePartialClock::markPartial(std::size_t characters)
{
    // The clock is read before the lock is taken, so the lock is held only for the stores.
    const auto now = clock_.now();
    std::lock_guard guard(lock_);
    if (!current_.first)
        current_.first = now;
    current_.last = now;
    current_.lastPartialCharacters = characters;
}

ApplePartialClock::Snapshot ApplePartialClock::current() const
{
    std::lock_guard guard(lock_);
    return current_;
}

void ApplePartialClock::fillTiming(PolishTiming& timing, platform::Clock::Instant start) const
{
    const Snapshot snapshot = current();
    timing.generationSeconds = platform::secondsBetween(start, clock_.now());
    // For example, 10 characters give (10 + 2) / 3 = 4 tokens.
    timing.outputTokens = int((snapshot.lastPartialCharacters + 2) / 3);
    timing.outputTokensAreEstimated = true;
    // With no partial yet, the first-token and decode times are left as they were.
    if (snapshot.first && snapshot.last) {
        timing.timeToFirstTokenSeconds = platform::secondsBetween(start, *snapshot.first);
        timing.decodeSeconds = platform::secondsBetween(*snapshot.first, *snapshot.last);
    }
}

} // namespace parlane
