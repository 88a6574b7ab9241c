#pragma once

#include "platform/async/Clock.h"
#include "polish/PolishTiming.h"

#include <mutex>
#include <optional>
#include <cstddef>

namespace parlane {

// When one on-device run's partial answers arrived, for its timing record.
class ApplePartialClock {
public:
    struct Snapshot {
        std::optional<platform::Clock::Instant> first;
        std::optional<platform::Clock::Instant> last;
        // Characters of the latest partial (only its length is ever used, and keeping the text would cost a copy
        // of the whole answer per snapshot).
        std::size_t lastPartialCharacters = 0;
    };

    explicit ApplePartialClock(platform::Clock& clock) : clock_(clock) {}

    void markPartial(std::size_t characters);
    // Generation time since `start`, output tokens estimated from the last partial (a third of its characters,
    // rounded up), and the first-token and decode times when a partial came.
    void fillTiming(PolishTiming& timing, platform::Clock::Instant start) const;
    Snapshot current() const;

private:
    platform::Clock& clock_;
    mutable std::mutex lock_;
    Snapshot current_;
};

} // namespace parlane
