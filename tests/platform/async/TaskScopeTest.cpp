#include "platform/async/CancellationError.h"
#include "platform/async/Continuation.h"
#include "support/platform/async/ManualClock.h"
#include "platform/async/TaskScope.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <optional>

using namespace parlane::platform;
using parlane::testing::waitUntil;

namespace {

// Sleeps a minute; counts its cancellation.
auto sleeper(Clock& clock, int& cancelled)
{
    return [&clock, &cancelled](std::stop_token token) -> QCoro::Task<void> {
        try {
            co_await clock.sleep(60.0, token);
        } catch (const CancellationError&) {
            ++cancelled;
        }
    };
}

} // namespace

// Quitting closes the scope: every task it keeps hears the cancellation, and the close ends only once the last
// of them has ended, also one that needs a further step after its cancellation and one started meanwhile.
TEST(TaskScope, ClosingCancelsEveryKeptTaskAndEndsOnceAllHaveEnded)
{
    ManualClock clock;
    TaskScope scope;
    int cancelled = 0;
    std::optional<Continuation<void>> cleanup;
    bool cleanedUp = false;

    scope.start(sleeper(clock, cancelled));
    scope.keep(spawn(sleeper(clock, cancelled)));
    scope.start([&](std::stop_token token) -> QCoro::Task<void> {
        try {
            co_await clock.sleep(60.0, token);
        } catch (const CancellationError&) {
        }
        // Its own clean-up, which the test lets finish.
        auto awaiter = withContinuation<void>([&](Continuation<void> continuation) { cleanup.emplace(continuation); });
        co_await awaiter;
        cleanedUp = true;
    });
    EXPECT_EQ(scope.running(), 3u);

    const auto closing = spawn([&scope](std::stop_token) { return scope.close(); });
    ASSERT_TRUE(waitUntil([&] { return cleanup.has_value(); }, "the cancelled task to start its clean-up"));
    EXPECT_EQ(cancelled, 2);
    EXPECT_FALSE(closing.isFinished()) << "a task still ending holds up the close";

    scope.start(sleeper(clock, cancelled));
    ASSERT_TRUE(waitUntil([&] { return cancelled == 3; }, "a task started during the close to be cancelled"));
    EXPECT_TRUE(scope.isClosed());

    cleanup->resume();
    ASSERT_TRUE(waitUntil([&] { return closing.isFinished(); }, "the close to end"));
    EXPECT_TRUE(cleanedUp);
    EXPECT_EQ(scope.running(), 0u);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

// A task started in a scope is kept by it beside its owner; one started without is not; a scope that goes cancels
// what it still keeps.
TEST(TaskScope, KeepsWhatIsStartedInItBesideItsOwnerAndAScopeThatGoesCancelsItsOwn)
{
    ManualClock clock;
    int cancelled = 0;
    TaskScope application;
    const auto owned = startIn(&application, sleeper(clock, cancelled)); // its owner keeps the handle
    {
        TaskScope object;
        object.start(sleeper(clock, cancelled));
        EXPECT_EQ(application.running(), 1u);
    }
    ASSERT_TRUE(waitUntil([&] { return cancelled == 1; }, "the task of the scope that went to be cancelled"));
    const auto outside = startIn(nullptr, sleeper(clock, cancelled));
    EXPECT_EQ(application.running(), 1u) << "only tasks started in it join it";

    const auto closing = spawn([&application](std::stop_token) { return application.close(); });
    ASSERT_TRUE(waitUntil([&] { return closing.isFinished(); }, "the application's scope to close"));
    EXPECT_EQ(cancelled, 2);
    EXPECT_TRUE(owned.isFinished());
    EXPECT_FALSE(outside.isFinished());
    outside.cancel();
    ASSERT_TRUE(waitUntil([&] { return outside.isFinished(); }, "the task outside the scope to end"));
}
