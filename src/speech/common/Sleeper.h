#pragma once
// Waits for a while on behalf of the package (back-off between retries). Injectable, so that tests
// never wait for real time.

#include <chrono>
#include <stop_token>

namespace murmurik {

class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Returns after `duration`, or throws CancellationError as soon as `stop` is requested.
    virtual void sleep(std::chrono::nanoseconds duration, std::stop_token stop) = 0;
};

// Real time on the steady clock.
class SteadySleeper final : public Sleeper {
public:
    void sleep(std::chrono::nanoseconds duration, std::stop_token stop) override;
};

} // namespace murmurik
