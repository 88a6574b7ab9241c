/*
 * Tests the clocks that async code sleeps on. ManualClock moves only when `advance` is called and
 * resumes each sleeper whose deadline falls within that advance, while SystemClock sleeps in real
 * time. The `sleeper` helper records its name on waking, or its name plus " cancelled" if the
 * sleep throws CancellationError, so each test reads the wake order from one vector. The tests
 * cover deadline order, cancelling through a stop_token, a sleep started by a task woken inside an
 * advance, and a token that is already stopped.
 */
#include "support/platform/async/ManualClock.h"
#include "platform/async/MainThread.h"
#include "platform/async/TaskHandle.h"
#include "support/Started.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace parlane::platform;
using parlane::testing::Started;
using parlane::testing::waitUntil;

namespace {

QCoro::Task<void> sleeper(Clock& clock, double secs, std::string name, std::vector<std::string>& woke,
                          std::stop_token token = {})
{
    try {
        co_await clock.sleep(secs, token);
        woke.push_back(name);
    } catch (const CancellationError&) {
        woke.push_back(name + " cancelled");
    }
}

} // namespace

TEST(ManualClock, SleepersWakeInOrderAndCancelledOnesNeverResume)
{
    ManualClock clock;
    std::vector<std::string> woke;
    std::stop_source cancelMiddle;
    // All four register at time 0 before any advance, so the count is 4. Deadlines are 10, 0.7,
    // 0.1 and 0.7 seconds.
    auto a = sleeper(clock, 10.0, "10s", woke);
    auto b = sleeper(clock, 0.7, "0.7s", woke, cancelMiddle.get_token());
    auto c = sleeper(clock, 0.1, "0.1s", woke);
    auto d = sleeper(clock, 0.7, "0.7s second", woke);
    EXPECT_EQ(clock.sleeperCount(), 4u);

    // Only the 0.1s deadline falls within this advance. Its wake appears before `advance` returns,
    // with no queue drain.
    clock.advance(0.1);
    EXPECT_EQ(woke, (std::vector<std::string>{"0.1s"}));
    cancelMiddle.request_stop();
    // The cancelled sleeper's resume only shows after the main queue is drained.
    drainMainQueue();
    EXPECT_EQ(woke, (std::vector<std::string>{"0.1s", "0.7s cancelled"}));
    // The clock is now at 1.1, past the remaining 0.7s deadline. The next advance reaches 10.1,
    // past the 10s deadline.
    clock.advance(1.0);
    clock.advance(9.0);
    EXPECT_EQ(woke, (std::vector<std::string>{"0.1s", "0.7s cancelled", "0.7s second", "10s"}));
    EXPECT_EQ(clock.sleeperCount(), 0u);
    // The clock starts at a default Instant, so `now` is the sum of the advances: 0.1 + 1.0 + 9.0
    // = 10.1.
    EXPECT_DOUBLE_EQ(secondsBetween(Clock::Instant{}, clock.now()), 10.1);
}

TEST(ManualClock, SleepStartedByWokenTaskIsHonouredWithinOneAdvance)
{
    ManualClock clock;
    std::vector<double> wakes;
    auto task = spawn([&](std::stop_token token) -> QCoro::Task<void> {
        for (int i = 0; i < 3; ++i) {
            co_await clock.sleep(0.1, token);
            wakes.push_back(secondsBetween(Clock::Instant{}, clock.now()));
        }
    });
    // Sleeps end at 0.1 and 0.2. The second sleep begins during this advance and is still
    // honoured. The third deadline, 0.3, lies beyond 0.25.
    clock.advance(0.25);
    ASSERT_EQ(wakes.size(), 2u);
    // The wake time reads 0.2 and not 0.25, so `now` stands at the sleeper's deadline when it
    // resumes.
    EXPECT_NEAR(wakes[1], 0.2, 1e-9);
    // 0.25 + 0.05 reaches the third deadline of 0.3, so the loop ends.
    clock.advance(0.05);
    EXPECT_TRUE(task.isFinished());
}

TEST(ManualClock, AlreadyCancelledSleepThrowsAtOnce)
{
    ManualClock clock;
    std::stop_source source;
    source.request_stop();
    // The token is already stopped, so the sleep throws and never registers, and the count stays
    // 0.
    Started sleep(clock.sleep(1.0, source.get_token()));
    ASSERT_TRUE(waitUntil([&] { return sleep.ended(); }, "the cancelled sleep to end"));
    EXPECT_THROW(sleep.get(), CancellationError);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST(SystemClock, ShortSleepWakesAndCancelWakesEarly)
{
    SystemClock clock;
    auto start = clock.now();
    Started sleep(clock.sleep(0.01));
    ASSERT_TRUE(waitUntil([&] { return sleep.ended(); }, "the short sleep to wake"));
    sleep.get();
    // The one-millisecond margin below 0.01 allows for clock rounding.
    EXPECT_GE(secondsBetween(start, clock.now()), 0.009);

    auto job = spawn([&](std::stop_token token) -> QCoro::Task<void> { co_await clock.sleep(3600.0, token); });
    // The one-hour sleep lets this test end in time only if cancelling wakes it early.
    job.cancel();
    Started woken(job.value());
    ASSERT_TRUE(waitUntil([&] { return woken.ended(); }, "the cancelled sleep to wake"));
    EXPECT_THROW(woken.get(), CancellationError);
}
