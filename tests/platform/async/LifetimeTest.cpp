/*
 * Tests Lifetime guards and SharedInstance slots. A Counter takes a guard before sleeping on a
 * ManualClock and checks it after resuming, so a resume that reaches a destroyed Counter returns
 * without touching its members. SharedInstance scopes nest: each Scope sets the slot for its
 * extent and restores the previous value when it ends.
 */
#include "platform/async/Lifetime.h"
#include "support/platform/async/ManualClock.h"
#include "platform/base/SharedInstance.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace parlane::platform;

namespace {

// An object with a member coroutine that writes to itself after a wait.
struct Counter {
    explicit Counter(Clock& clock, int& afterWait) : clock(clock), afterWait(afterWait) {}
    QCoro::Task<void> countLater()
    {
        // The guard must be taken before the await. Once the object is gone, only the guard can
        // tell that `count` must not be touched.
        const auto guard = lifetime.guard();
        co_await clock.sleep(1.0);
        if (!guard)
            co_return;
        ++count;
        // `afterWait` lives outside the Counter, so it counts the resumes that got past the guard,
        // even from destroyed objects.
        ++afterWait;
    }
    Clock& clock;
    int& afterWait;
    int count = 0;
    Lifetime lifetime;
};

} // namespace

TEST(Lifetime, AGuardTakenBeforeAWaitReadsDownOnceItsObjectIsGone)
{
    ManualClock clock;
    int afterWait = 0;
    {
        Counter lives(clock, afterWait);
        auto task = lives.countLater();
        // The task handle is still held, and the advance resumes it while `lives` exists.
        clock.advance(1.0);
        EXPECT_EQ(lives.count, 1);
    }
    std::optional<QCoro::Task<void>> orphan;
    {
        auto gone = std::make_unique<Counter>(clock, afterWait);
        orphan.emplace(gone->countLater());
    }
    clock.advance(1.0); // resumes into a destroyed object: the guard keeps it out
    // Still 1: the second resume stopped at the guard check.
    EXPECT_EQ(afterWait, 1);

    Lifetime ended;
    const auto guard = ended.guard();
    EXPECT_TRUE(guard);
    // `end` turns an outstanding guard false without destroying anything. A default-constructed
    // Guard is false as well.
    ended.end();
    EXPECT_FALSE(guard);
    EXPECT_FALSE(Lifetime::Guard());
}

namespace {
struct Registry {
    int id = 0;
};
} // namespace

TEST(SharedInstance, IsWhatTheRootSetForItsScopeAndAClearErrorUnset)
{
    // The name given here appears in the error for an unset read.
    SharedInstance<Registry> slot("Registry");
    try {
        slot.get();
        FAIL() << "an unset instance was read";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Registry is read before the application set it");
    }
    Registry outer{1};
    Registry inner{2};
    {
        SharedInstance<Registry>::Scope outerScope(slot, outer);
        {
            SharedInstance<Registry>::Scope innerScope(slot, inner);
            EXPECT_EQ(slot.get().id, 2);
        }
        EXPECT_EQ(slot.get().id, 1);
    }
    // After every Scope has ended the slot is unset again, so `find` returns null instead of
    // throwing.
    EXPECT_EQ(slot.find(), nullptr);
}
