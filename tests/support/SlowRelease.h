#pragma once
// Something a worker's job holds whose release takes a moment (as a model's does): a test reads `released` at the
// point where everything the job held must already be gone, which a release left to after that point misses.

#include <atomic>
#include <chrono>
#include <thread>

namespace parlane::testing {

struct SlowRelease {
    explicit SlowRelease(std::atomic<bool>& released) : released(released) {}
    SlowRelease(const SlowRelease&) = delete;
    SlowRelease& operator=(const SlowRelease&) = delete;
    ~SlowRelease()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        released = true;
    }
    std::atomic<bool>& released;
};

} // namespace parlane::testing
