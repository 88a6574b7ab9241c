#pragma once
// How much the clipboard's serving thread may write for other programs' requests: an allowance of bytes that
// refills at a steady rate up to a ceiling. A request is answered while the allowance is above zero and is then
// charged what its answer writes, at least a floor, so that a flood of small requests is bounded as well as one
// of large ones; beyond that, requests are dropped unanswered, which writes nothing. An answer larger than the
// ceiling still goes out while the allowance is positive and leaves a debt that the refill pays back. Serving
// thread only.

#include <chrono>
#include <cstddef>

namespace parlane::platform {

class AnswerBudget {
public:
    using Instant = std::chrono::steady_clock::time_point;

    static constexpr double kBytesPerSecond = 64.0 * 1024 * 1024;
    static constexpr double kCeilingBytes = 4.0 * 1024 * 1024;
    static constexpr std::size_t kFloorBytes = 16 * 1024;

    // Full at `start`.
    explicit AnswerBudget(Instant start);

    // Whether a request that came at `now` may be answered.
    bool admits(Instant now);
    // Charges an answer that writes `bytes`.
    void charge(std::size_t bytes);

private:
    double allowance_ = kCeilingBytes;
    Instant refilled_;
};

} // namespace parlane::platform
