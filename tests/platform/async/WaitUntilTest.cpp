// The tests' wait on work (support/WaitUntil.h): however long the work goes on it lasts, but a hang beside a thread
// that never rests still ends, at the wait's ceiling, and says so.
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using parlane::testing::DeferredDeletes;
using parlane::testing::WorkBound;

namespace {

using SteadyClock = std::chrono::steady_clock;

// A thread of the process that keeps working, as a spinning or polling one does beside a hang.
class Spinner {
public:
    Spinner()
        : thread_([](std::stop_token stop) {
              std::atomic<unsigned long> turns{0};
              while (!stop.stop_requested())
                  turns.fetch_add(1, std::memory_order_relaxed);
          })
    {
    }

private:
    std::jthread thread_;
};

} // namespace

TEST(WaitUntilTest, AWaitOnWorkOutlastsItsIdleBoundWhileWorkGoesOnAndEndsAtItsCeiling)
{
    Spinner spinner;
    // Past the idle bound the work holds the wait open; the ceiling ends it. Its clock starts after ours, so that a
    // bound that ends on time is never seen as early.
    const auto start = SteadyClock::now();
    WorkBound bound(::getpid(), ::gettid(), 1s, 4s);
    while (!bound.expired())
        std::this_thread::sleep_for(10ms);
    EXPECT_GE(SteadyClock::now() - start, 4s);
    EXPECT_EQ(bound.reached(), "the work went on, but a wait on work ends at its ceiling of 4 s");

    const auto waited = parlane::testing::waitUntilWorking([] { return false; }, "a condition that never holds",
                                                           DeferredDeletes::kept, 2500ms);
    ASSERT_FALSE(waited);
    const std::string message = waited.message();
    EXPECT_NE(message.find("for a condition that never holds, and it never came"), std::string::npos) << message;
    EXPECT_NE(message.find("ends at its ceiling of 2500 ms"), std::string::npos) << message;
}

TEST(WaitUntilTest, AWaitOnWorkThatShowsProgressCountsItsCeilingFromTheLastStep)
{
    Spinner spinner;
    // Each step past a ceiling's worth of the whole: the wait lasts while steps come, and ends a ceiling after the last.
    WorkBound bound(::getpid(), ::gettid(), 1s, 1500ms);
    const auto first = SteadyClock::now();
    while (SteadyClock::now() - first < 3s) {
        ASSERT_FALSE(bound.expired());
        bound.progressed();
        std::this_thread::sleep_for(100ms);
    }
    const auto last = SteadyClock::now();
    bound.progressed();
    while (!bound.expired())
        std::this_thread::sleep_for(10ms);
    EXPECT_GE(SteadyClock::now() - last, 1500ms);
    EXPECT_EQ(bound.reached(), "the work went on, but a wait on work ends at its ceiling of 1500 ms");
}
