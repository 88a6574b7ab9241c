#include "platform/async/Deadline.h"
#include "platform/async/EngineTurnstile.h"
#include "platform/async/FirstAnswer.h"
#include "platform/async/MainThread.h"
#include "platform/async/ManualClock.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace parlane::platform;

namespace {

// One job through the turnstile: takes it, records its name, holds it until released by the test.
TaskHandle<void> job(EngineTurnstile& turnstile, std::string name, std::vector<std::string>& log)
{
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
    std::vector<float> buffer = std::vector<float>(4096);
    std::atomic<bool> sawStop{false};
};

// An owner that races blocking work on a worker against a time limit; the work co-owns the engine's state,
// never the owner.
class Transcriber {
public:
    Transcriber(std::shared_future<void> gate, bool lateError) : gate_(std::move(gate)), lateError_(lateError) {}

    QCoro::Task<int> transcribe(std::stop_token caller, Clock& clock)
    {
        auto work = [state = state_, gate = gate_, lateError = lateError_](std::stop_token token) {
            auto blocking = [state, gate, lateError, token] {
                gate.wait();
                std::ranges::fill(state->buffer, 1.0f);
                state->sawStop = token.stop_requested();
                if (lateError)
                    throw std::runtime_error("late failure");
                return 42;
            };
            return onWorker(blocking);
        };
        co_return co_await Deadline::race(10.0, work, caller, nullptr, clock);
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
    for (const bool lateError : {false, true}) {
        SCOPED_TRACE(lateError ? "late error" : "late value");
        ManualClock clock;
        std::promise<void> open;
        auto owner = std::make_unique<Transcriber>(open.get_future().share(), lateError);
        const std::weak_ptr<EngineState> state = owner->state();
        auto race =
            spawn([owner = owner.get(), &clock](std::stop_token caller) { return owner->transcribe(caller, clock); });
        drainMainQueue();
        clock.advance(10.0);
        EXPECT_THROW(runUntilFinished(race.value()), Deadline::Expired);

        owner.reset();
        // The answer came on time; the work still runs and still has what it works on.
        ASSERT_FALSE(state.expired());
        const auto engine = state.lock();
        open.set_value();
        for (int pass = 0; pass < 5000 && engine.use_count() > 1; ++pass) {
            drainMainQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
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
    drainMainQueue();
    EXPECT_EQ(log, std::vector<std::string>{"A in"});
    EXPECT_EQ(turnstile.waitingCount(), 3u);

    std::thread([&] { b.cancel(); }).join();
    drainMainQueue();
    EXPECT_EQ(log, (std::vector<std::string>{"A in", "B cancelled"}));
    EXPECT_TRUE(turnstile.busy());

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
    EXPECT_THROW(runUntilFinished(turnstile.take(source.get_token())), CancellationError);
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
            auto ticket = co_await turnstile->takeTicket(token);
            log.push_back(name + " in");
            co_await clock.sleep(seconds);
            if (how == "throws")
                throw std::runtime_error(name + " failed");
            if (how == "moves and releases") {
                EngineTurnstile::Ticket moved = std::move(ticket);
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

    clock.advance(1.0); // A throws: B gets in
    EXPECT_THROW(runUntilFinished(a.value()), std::runtime_error);
    EXPECT_EQ(log.back(), "B in");
    clock.advance(1.0); // B releases by hand more than once: C in, and D still waits
    EXPECT_EQ(log.back(), "C in");
    EXPECT_EQ(turnstile->waitingCount(), 1u);

    // A ticket outliving its turnstile still hands on to the waiter.
    turnstile.reset();
    clock.advance(1.0);
    EXPECT_EQ(log.back(), "D in");
    clock.advance(1.0);
    runUntilFinished(d.value());

    EngineTurnstile free;
    std::stop_source stopped;
    stopped.request_stop();
    auto refused = spawn(
        [&](std::stop_token) -> QCoro::Task<void> { auto ticket = co_await free.takeTicket(stopped.get_token()); });
    EXPECT_THROW(runUntilFinished(refused.value()), CancellationError);
    EXPECT_FALSE(free.busy());
}

TEST(FirstAnswer, FirstSettleWinsWhoeverComesFirst)
{
    auto early = std::make_shared<FirstAnswer<int>>();
    early->settleValue(1);
    early->settleValue(2);
    EXPECT_EQ(runUntilFinished(
                  spawn([early](std::stop_token) -> QCoro::Task<int> { co_return co_await early->wait(); }).value()),
              1);

    auto late = std::make_shared<FirstAnswer<int>>();
    auto waiter = spawn([late](std::stop_token) -> QCoro::Task<int> { co_return co_await late->wait(); });
    drainMainQueue();
    EXPECT_FALSE(waiter.isFinished());
    std::thread([late] { late->settleError(std::make_exception_ptr(std::runtime_error("first"))); }).join();
    late->settleValue(3);
    EXPECT_THROW(runUntilFinished(waiter.value()), std::runtime_error);
}

TEST(Deadline, WorkFirstWinsTimeoutFirstWinsCallerCancelStopsBoth)
{
    ManualClock clock;
    EXPECT_EQ(Deadline::Expired(10.0), Deadline::Expired(10.0));
    EXPECT_FALSE(Deadline::Expired(10.0) == Deadline::Expired(150.0));

    // Work that finishes before the limit: its value, and the timer is gone.
    auto fast = spawn([&](std::stop_token caller) {
        return Deadline::race(
            10.0,
            [&](std::stop_token t) -> QCoro::Task<int> {
                co_await clock.sleep(2.0, t);
                co_return 7;
            },
            caller, nullptr, clock);
    });
    clock.advance(2.0);
    EXPECT_EQ(runUntilFinished(fast.value()), 7);
    EXPECT_EQ(clock.sleeperCount(), 0u);

    // The limit passes first: Expired, the work is cancelled, its late answer is dropped.
    bool workSawCancel = false;
    auto slow = spawn([&](std::stop_token caller) {
        return Deadline::race(
            10.0,
            [&](std::stop_token t) -> QCoro::Task<int> {
                try {
                    co_await clock.sleep(60.0, t);
                } catch (const CancellationError&) {
                    workSawCancel = true;
                }
                co_return 1;
            },
            caller, nullptr, clock);
    });
    clock.advance(9.9);
    EXPECT_FALSE(slow.isFinished());
    clock.advance(0.1);
    try {
        runUntilFinished(slow.value());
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
            150.0,
            [&](std::stop_token t) -> QCoro::Task<void> {
                try {
                    co_await clock.sleep(100.0, t);
                } catch (const CancellationError&) {
                    cancelledWork = true;
                    throw;
                }
            },
            caller, std::make_exception_ptr(std::runtime_error("timedOut")), clock);
    });
    clock.advance(1.0);
    cancelled.cancel();
    EXPECT_THROW(runUntilFinished(cancelled.value()), CancellationError);
    drainMainQueue();
    EXPECT_TRUE(cancelledWork);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}
