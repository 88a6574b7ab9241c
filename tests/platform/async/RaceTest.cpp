/*
 * Tests Deadline::race, EngineTurnstile and FirstAnswer. The `job` helper queues one task on a
 * turnstile. Transcriber races blocking worker-thread work against a ten-second limit while the
 * work keeps its own share of the engine state. The turnstile grants the engine to one holder at a
 * time in FIFO order. A cancelled waiter is skipped, and a Ticket hands on to the next waiter
 * once, whichever way its holder leaves. FirstAnswer keeps only the first settle.
 */
#include "platform/async/Deadline.h"
#include "platform/async/EngineTurnstile.h"
#include "platform/async/FirstAnswer.h"
#include "platform/async/MainThread.h"
#include "support/platform/async/ManualClock.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/Worker.h"
#include "support/Started.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace parlane::platform;
using parlane::testing::Started;
using parlane::testing::waitUntil;

namespace {

// One job through the turnstile: takes it, records its name, holds it until released by the test.
TaskHandle<void> job(EngineTurnstile& turnstile, std::string name, std::vector<std::string>& log)
{
    // `name` is copied because the coroutine runs after `job` returns. The turnstile and log are
    // referenced, so they must outlive the task.
    return spawn([&turnstile, name, &log](std::stop_token token) -> QCoro::Task<void> {
        try {
            co_await turnstile.take(token);
            log.push_back(name + " in");
        } catch (const CancellationError&) {
            log.push_back(name + " cancelled");
        }
    });
}

// What a recognition works on: its buffers, written by a worker that can't be stopped midway.
struct EngineState {
    // The buffer starts as 4096 zeros. The worker fills it with 1.0, which lets the test see that
    // the work finished after its owner went.
    std::vector<float> buffer = std::vector<float>(4096);
    // Atomic because the worker thread writes it and the test thread reads it.
    std::atomic<bool> sawStop{false};
};

// An owner that races blocking work on a worker against a time limit; the work co-owns the engine's state,
// never the owner.
class Transcriber {
public:
    Transcriber(std::shared_future<void> gate, bool lateError) : gate_(std::move(gate)), lateError_(lateError) {}

    QCoro::Task<int> transcribe(std::stop_token caller, Clock& clock)
    {
        // Captures a copy of `state_` and never `this`, so the work keeps the state alive after
        // the Transcriber is destroyed.
        auto work = [state = state_, gate = gate_, lateError = lateError_](std::stop_token token) {
            auto blocking = [state, gate, lateError, token] {
                // Blocks until the test opens the gate, which keeps the work running well past the
                // deadline.
                gate.wait();
                std::ranges::fill(state->buffer, 1.0f);
                // Records whether the race had stopped the work's token by the time the gate
                // opened.
                state->sawStop = token.stop_requested();
                if (lateError)
                    throw std::runtime_error("late failure");
                return 42;
            };
            return onWorker(blocking);
        };
        co_return co_await Deadline::race(clock, 10.0, work, caller);
    }

    std::weak_ptr<EngineState> state() const { return state_; }

private:
    std::shared_ptr<EngineState> state_ = std::make_shared<EngineState>();
    std::shared_future<void> gate_;
    bool lateError_;
};

} // namespace

TEST(Deadline, OwnerDestroyedWhileTheLosingWorkStillRunsOnAWorker)
{
    // Runs once with a late value and once with a late exception. Both must be dropped without
    // touching the owner.
    for (const bool lateError : {false, true}) {
        SCOPED_TRACE(lateError ? "late error" : "late value");
        ManualClock clock;
        std::promise<void> open;
        auto owner = std::make_unique<Transcriber>(open.get_future().share(), lateError);
        const std::weak_ptr<EngineState> state = owner->state();
        auto race =
            spawn([owner = owner.get(), &clock](std::stop_token caller) { return owner->transcribe(caller, clock); });
        // Drains first so the race has started and its timer is registered before the clock
        // reaches the ten-second limit.
        drainMainQueue();
        clock.advance(10.0);
        Started raced(race.value());
        ASSERT_TRUE(waitUntil([&] { return raced.ended(); }, "the race to expire"));
        EXPECT_THROW(raced.get(), Deadline::Expired);

        // Drops the owner's reference to the state. The worker's captured copy keeps it alive.
        owner.reset();
        // The answer came on time; the work still runs and still has what it works on.
        ASSERT_FALSE(state.expired());
        const auto engine = state.lock();
        open.set_value();
        // A use count of 1 means the finished work has released its captures.
        EXPECT_TRUE(waitUntil([&] { return engine.use_count() == 1; }, "the ended work to let go of its state"));
        EXPECT_EQ(engine.use_count(), 1) << "the ended work let go of its state";
        EXPECT_TRUE(engine->sawStop) << "the work's token was stopped at the expiry";
        EXPECT_EQ(engine->buffer.back(), 1.0f);
    }
}

TEST(EngineTurnstile, FifoOrderAndCancelledWaiterLeavesOthersQueued)
{
    EngineTurnstile turnstile;
    std::vector<std::string> log;
    auto a = job(turnstile, "A", log);
    auto b = job(turnstile, "B", log);
    auto c = job(turnstile, "C", log);
    auto d = job(turnstile, "D", log);
    // A takes the free turnstile, and B, C and D queue behind it.
    drainMainQueue();
    EXPECT_EQ(log, std::vector<std::string>{"A in"});
    EXPECT_EQ(turnstile.waitingCount(), 3u);

    // Cancelling from another thread takes effect on the main thread. A still holds the turnstile.
    std::thread([&] { b.cancel(); }).join();
    drainMainQueue();
    EXPECT_EQ(log, (std::vector<std::string>{"A in", "B cancelled"}));
    EXPECT_TRUE(turnstile.busy());

    // The turnstile passes to the oldest waiter still queued. B was cancelled and skipped, so C
    // gets in.
    turnstile.release();
    drainMainQueue();
    EXPECT_EQ(log.back(), "C in");
    turnstile.release();
    drainMainQueue();
    EXPECT_EQ(log.back(), "D in");
    d.cancel(); // already handed the turnstile: nothing happens
    drainMainQueue();
    EXPECT_TRUE(turnstile.busy());
    turnstile.release();
    EXPECT_FALSE(turnstile.busy());

    // The turnstile is free, so E's take succeeds at once.
    auto e = job(turnstile, "E", log);
    drainMainQueue();
    EXPECT_EQ(log.back(), "E in");
    turnstile.release();
}

TEST(EngineTurnstile, AlreadyCancelledTakeThrowsAndLeavesItFree)
{
    EngineTurnstile turnstile;
    std::stop_source source;
    source.request_stop();
    // With a stopped token, take throws and never marks the turnstile busy.
    Started take(turnstile.take(source.get_token()));
    ASSERT_TRUE(waitUntil([&] { return take.ended(); }, "the cancelled take to end"));
    EXPECT_THROW(take.get(), CancellationError);
    EXPECT_FALSE(turnstile.busy());
    turnstile.cancelWaiter(Uuid::random()); // unknown ticket: nothing
    EXPECT_FALSE(turnstile.busy());
}

TEST(EngineTurnstile, TicketReleasesOnEveryWayOutOnce)
{
    ManualClock clock;
    auto turnstile = std::make_unique<EngineTurnstile>();
    std::vector<std::string> log;
    // Holds the turnstile for `seconds`, then leaves as `how` says.
    auto holder = [&](std::string name, double seconds, std::string how) {
        return spawn([&, name, seconds, how](std::stop_token token) -> QCoro::Task<void> {
            // The ticket releases the turnstile when the coroutine leaves this scope, whether it
            // returns or throws.
            auto ticket = co_await turnstile->takeTicket(token);
            log.push_back(name + " in");
            co_await clock.sleep(seconds);
            if (how == "throws")
                throw std::runtime_error(name + " failed");
            if (how == "moves and releases") {
                EngineTurnstile::Ticket moved = std::move(ticket);
                // Only the first release hands the turnstile on. Assigning the empty ticket over
                // the released one hands on nothing more, so D stays queued.
                moved.release();
                moved.release();
                EngineTurnstile::Ticket empty;
                moved = std::move(empty);
            }
        });
    };
    auto a = holder("A", 1.0, "throws");
    auto b = holder("B", 1.0, "moves and releases");
    auto c = holder("C", 1.0, "returns");
    auto d = holder("D", 1.0, "returns");
    drainMainQueue();
    EXPECT_EQ(log, std::vector<std::string>{"A in"});

    // A throws at one second, and its ticket's release lets B in.
    clock.advance(1.0); // A throws: B gets in
    Started aEnd(a.value());
    ASSERT_TRUE(waitUntil([&] { return aEnd.ended(); }, "A to fail"));
    EXPECT_THROW(aEnd.get(), std::runtime_error);
    EXPECT_EQ(log.back(), "B in");
    clock.advance(1.0); // B releases by hand more than once: C in, and D still waits
    EXPECT_EQ(log.back(), "C in");
    EXPECT_EQ(turnstile->waitingCount(), 1u);

    // A ticket outliving its turnstile still hands on to the waiter.
    turnstile.reset();
    clock.advance(1.0);
    EXPECT_EQ(log.back(), "D in");
    clock.advance(1.0);
    Started dEnd(d.value());
    ASSERT_TRUE(waitUntil([&] { return dEnd.ended(); }, "D to end"));
    dEnd.get();

    EngineTurnstile free;
    std::stop_source stopped;
    stopped.request_stop();
    auto refused = spawn(
        [&](std::stop_token) -> QCoro::Task<void> { auto ticket = co_await free.takeTicket(stopped.get_token()); });
    Started refusal(refused.value());
    ASSERT_TRUE(waitUntil([&] { return refusal.ended(); }, "the stopped ticket to be refused"));
    EXPECT_THROW(refusal.get(), CancellationError);
    EXPECT_FALSE(free.busy());
}

TEST(FirstAnswer, FirstSettleWinsWhoeverComesFirst)
{
    auto early = std::make_shared<FirstAnswer<int>>();
    early->settle(Result<int>::success(1));
    // The second settle is ignored, so `wait` later returns 1.
    early->settle(Result<int>::success(2));
    Started first(spawn([early](std::stop_token) -> QCoro::Task<int> { co_return co_await early->wait(); }).value());
    ASSERT_TRUE(waitUntil([&] { return first.ended(); }, "the settled answer"));
    EXPECT_EQ(first.get(), 1);

    auto late = std::make_shared<FirstAnswer<int>>();
    auto waiter = spawn([late](std::stop_token) -> QCoro::Task<int> { co_return co_await late->wait(); });
    drainMainQueue();
    EXPECT_FALSE(waiter.isFinished());
    // The error settles first, from another thread. The success after it is ignored, so the waiter
    // throws.
    std::thread([late] { late->settleError(std::make_exception_ptr(std::runtime_error("first"))); }).join();
    late->settle(Result<int>::success(3));
    Started answer(waiter.value());
    ASSERT_TRUE(waitUntil([&] { return answer.ended(); }, "the first answer, an error"));
    EXPECT_THROW(answer.get(), std::runtime_error);
}

TEST(Deadline, WorkFirstWinsTimeoutFirstWinsCallerCancelStopsBoth)
{
    ManualClock clock;
    // Two Expired values compare equal when they carry the same number of seconds.
    EXPECT_EQ(Deadline::Expired(10.0), Deadline::Expired(10.0));
    EXPECT_FALSE(Deadline::Expired(10.0) == Deadline::Expired(150.0));

    // Work that finishes before the limit: its value, and the timer is gone.
    auto fast = spawn([&](std::stop_token caller) {
        return Deadline::race(
            clock, 10.0,
            [&](std::stop_token t) -> QCoro::Task<int> {
                co_await clock.sleep(2.0, t);
                co_return 7;
            },
            caller);
    });
    clock.advance(2.0);
    Started fastEnd(fast.value());
    ASSERT_TRUE(waitUntil([&] { return fastEnd.ended(); }, "the fast work's value"));
    EXPECT_EQ(fastEnd.get(), 7);
    // The work won, and the race removed its ten-second timer from the clock.
    EXPECT_EQ(clock.sleeperCount(), 0u);

    // The limit passes first: Expired, the work is cancelled, its late answer is dropped.
    bool workSawCancel = false;
    auto slow = spawn([&](std::stop_token caller) {
        return Deadline::race(
            clock, 10.0,
            [&](std::stop_token t) -> QCoro::Task<int> {
                try {
                    co_await clock.sleep(60.0, t);
                } catch (const CancellationError&) {
                    // The cancelled work still returns 1, and the race drops that value.
                    workSawCancel = true;
                }
                co_return 1;
            },
            caller);
    });
    clock.advance(9.9);
    EXPECT_FALSE(slow.isFinished());
    // 9.9 + 0.1 reaches the ten-second limit exactly.
    clock.advance(0.1);
    Started slowEnd(slow.value());
    ASSERT_TRUE(waitUntil([&] { return slowEnd.ended(); }, "the slow work to time out"));
    try {
        slowEnd.get();
        ADD_FAILURE() << "expected the time-out";
    } catch (const Deadline::Expired& expired) {
        EXPECT_EQ(expired.seconds, 10.0);
    }
    EXPECT_TRUE(workSawCancel);
    EXPECT_EQ(clock.sleeperCount(), 0u);

    // Cancelling the caller cancels the work and the timer.
    bool cancelledWork = false;
    auto cancelled = spawn([&](std::stop_token caller) {
        return Deadline::race(
            clock, 150.0,
            [&](std::stop_token t) -> QCoro::Task<void> {
                try {
                    co_await clock.sleep(100.0, t);
                } catch (const CancellationError&) {
                    cancelledWork = true;
                    throw;
                }
            },
            caller, std::make_exception_ptr(std::runtime_error("timedOut")));
    });
    clock.advance(1.0);
    // Cancelled at one second, before either the work's deadline at 100 or the limit at 150.
    cancelled.cancel();
    Started cancelledEnd(cancelled.value());
    ASSERT_TRUE(waitUntil([&] { return cancelledEnd.ended(); }, "the cancelled race to end"));
    EXPECT_THROW(cancelledEnd.get(), CancellationError);
    // Drains so the work's catch block has run before `cancelledWork` is checked.
    drainMainQueue();
    EXPECT_TRUE(cancelledWork);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}
