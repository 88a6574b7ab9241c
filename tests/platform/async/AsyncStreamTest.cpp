/*
 * These tests check the async pieces of the platform layer. AsyncStream is a handle that lambdas
 * copy by value: any thread may push into it or end it, and a coroutine reads it with next(),
 * which yields nothing once the stream is ended. spawn runs a coroutine task on the main thread,
 * while onWorker and startOnWorker run plain functions on the shared WorkerPool, and a task
 * awaiting onWorker resumes on the main thread. Started wraps an awaitable so that a test can poll
 * ended() while waitUntil turns the loop, and only then read the value or error with get().
 */
#include "platform/async/AsyncStream.h"
#include "platform/async/MainThread.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/Worker.h"
#include "platform/async/WorkerPool.h"
#include "support/Started.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace parlane::platform;
using parlane::testing::Started;
using parlane::testing::waitUntil;

// Four producers each push 2000 (producer, index) pairs, and the reader groups them by producer.
TEST(AsyncStream, ValuesFromFourThreadsArriveOnceInEachProducersOrder)
{
    AsyncStream<std::pair<int, int>> stream;
    constexpr int perThread = 2000;
    // The reader captures its own copy of the stream. Its loop ends when next() yields an empty
    // optional, which happens only after finish().
    auto reader = spawn([stream](std::stop_token) -> QCoro::Task<std::map<int, std::vector<int>>> {
        std::map<int, std::vector<int>> seen;
        while (auto value = co_await stream.next())
            seen[value->first].push_back(value->second);
        co_return seen;
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([stream, p] {
            for (int i = 0; i < perThread; ++i)
                stream.push({p, i});
        });
    // finish comes only after every producer has joined, so every pushed value precedes the end.
    // It runs on another thread so that the main thread keeps turning its loop for the reader.
    std::thread finisher([&] {
        for (auto& producer : producers)
            producer.join();
        stream.finish();
    });
    Started read(reader.value());
    ASSERT_TRUE(waitUntil([&] { return read.ended(); }, "the reader to see the stream end"));
    finisher.join();
    auto seen = read.get();
    ASSERT_EQ(seen.size(), 4u);
    for (auto& [producer, values] : seen) {
        ASSERT_EQ(values.size(), std::size_t(perThread)) << producer;
        // Only the order within each producer is checked; how the four producers interleave is
        // free.
        for (int i = 0; i < perThread; ++i)
            ASSERT_EQ(values[i], i);
    }
}

TEST(AsyncStream, FinishDeliversBufferedThenNothingAndCancelWakesReader)
{
    AsyncStream<int> stream;
    std::vector<AsyncStream<int>::Termination> ended;
    stream.onTermination([&](AsyncStream<int>::Termination how) { ended.push_back(how); });
    stream.push(1);
    stream.push(2);
    // Ending a stream keeps its buffered values for the reader, and the push of 3 after it is
    // dropped.
    stream.finish();
    stream.push(3);
    // The reads see 1, then 2, then nothing: the value 3 never arrives.
    for (const std::optional<int> expected : {std::optional(1), std::optional(2), std::optional<int>()}) {
        Started next(stream.next());
        ASSERT_TRUE(waitUntil([&] { return next.ended(); }, "the next buffered value"));
        EXPECT_EQ(next.get(), expected);
    }
    // The callback fires exactly once, with finished.
    EXPECT_EQ(ended, std::vector{AsyncStream<int>::Termination::finished});

    AsyncStream<int> waiting;
    bool cancelled = false;
    waiting.onTermination([&](auto how) { cancelled = how == AsyncStream<int>::Termination::cancelled; });
    auto reader =
        spawn([waiting](std::stop_token) -> QCoro::Task<std::optional<int>> { co_return co_await waiting.next(); });
    // Draining lets the reader start and suspend on the empty stream. Its not being finished shows
    // that next() waits rather than returning.
    drainMainQueue();
    EXPECT_FALSE(reader.isFinished());
    // Cancelling from a thread other than the main one still wakes the suspended reader, which
    // gets nothing.
    std::thread([waiting] { waiting.cancel(); }).join();
    Started woken(reader.value());
    ASSERT_TRUE(waitUntil([&] { return woken.ended(); }, "the cancelled stream to wake its reader"));
    EXPECT_EQ(woken.get(), std::nullopt);
    EXPECT_TRUE(cancelled);

    AsyncStream<int> third;
    auto job = spawn(
        [third](std::stop_token token) -> QCoro::Task<std::optional<int>> { co_return co_await third.next(token); });
    // Cancelling the job stops the token passed to next(token). The read then ends empty, and the
    // stream itself is ended too.
    job.cancel();
    Started stopped(job.value());
    ASSERT_TRUE(waitUntil([&] { return stopped.ended(); }, "the stopped read to end"));
    EXPECT_EQ(stopped.get(), std::nullopt);
    EXPECT_TRUE(third.isEnded());
}

TEST(Worker, RunsOffMainThreadAndBringsBackValueOrError)
{
    auto task = [](std::stop_token) -> QCoro::Task<std::pair<bool, bool>> {
        // The lambda runs off the main thread. After the co_await, the task is back on the main
        // thread.
        bool workerWasMain = co_await onWorker([] { return isMainThread(); });
        co_return std::pair{workerWasMain, isMainThread()};
    };
    Started ran(spawn(task).value());
    ASSERT_TRUE(waitUntil([&] { return ran.ended(); }, "the worker's value to come back"));
    auto [workerWasMain, resumedOnMain] = ran.get();
    EXPECT_FALSE(workerWasMain);
    EXPECT_TRUE(resumedOnMain);
    // The exception thrown on the worker is carried back and rethrown by get().
    Started failed(onWorker([]() -> int { throw std::runtime_error("load failed"); }));
    ASSERT_TRUE(waitUntil([&] { return failed.ended(); }, "the worker's error to come back"));
    EXPECT_THROW(failed.get(), std::runtime_error);
}

TEST(Worker, JoiningTheWorkersWaitsForTheirJobsAndEndsTheirThreads)
{
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    startOnWorker([&] {
        started = true;
        // Long enough that the join below finds the job running.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    ASSERT_TRUE(waitUntil([&] { return started.load(); }, "the job to start"));
    // joinWorkers waits for the running job, so `finished` is already true when it returns.
    joinWorkers();
    EXPECT_TRUE(finished);

    // A later job gets a new pool.
    Started later(onWorker([] { return 5; }));
    ASSERT_TRUE(waitUntil([&] { return later.ended(); }, "the later job's value"));
    EXPECT_EQ(later.get(), 5);
    joinWorkers();
}

// The pool is the one main made (here the tests' main): a second is refused, never made beside it.
TEST(Worker, ASecondPoolWhileOneLivesIsRefused)
{
    WorkerPool& made = WorkerPool::shared();
    // A second pool cannot be made while the shared one lives; its constructor throws logic_error.
    EXPECT_THROW(WorkerPool second, std::logic_error);
    EXPECT_EQ(&WorkerPool::shared(), &made);
    Started job(onWorker([] { return 7; }));
    ASSERT_TRUE(waitUntil([&] { return job.ended(); }, "the job on the pool main made"));
    EXPECT_EQ(job.get(), 7);
}

// An object's own pool beside the process's: one thread that runs every call, whose caller gets back the value or
// the error; it leaves the process's pool as it was.
TEST(Worker, AnOwnPoolOfOneThreadRunsEveryCallOnItAndGivesBackTheValueOrTheError)
{
    WorkerPool& made = WorkerPool::shared();
    {
        // Unlike onWorker, call blocks the caller until the value or error is back.
        WorkerPool own(WorkerPool::Shape{1, std::nullopt});
        const auto where = [] { return std::this_thread::get_id(); };
        const auto first = own.call(where);
        EXPECT_NE(first, std::this_thread::get_id());
        // The same thread id twice shows that every call runs on the pool's single thread.
        EXPECT_EQ(own.call(where), first);
        EXPECT_THROW(own.call([]() -> int { throw std::runtime_error("decode failed"); }), std::runtime_error);
        // A call that threw leaves that thread in place, so the next call runs on it too.
        EXPECT_EQ(own.call(where), first);
    }
    // Destroying the own pool at the brace leaves the shared pool as it was.
    EXPECT_EQ(&WorkerPool::shared(), &made);
}

TEST(AsyncStream, DroppingTheLastCopyCancelsForTheProducer)
{
    bool cancelled = false;
    {
        // The last copy goes out of scope with a value still unread, which counts as cancelled,
        // not finished.
        AsyncStream<int> stream;
        stream.onTermination([&](auto how) { cancelled = how == AsyncStream<int>::Termination::cancelled; });
        stream.push(1);
    }
    EXPECT_TRUE(cancelled);
}
