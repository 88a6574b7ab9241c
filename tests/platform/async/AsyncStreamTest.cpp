#include "platform/async/AsyncStream.h"
#include "platform/async/MainThread.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/Worker.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

using namespace parlane::platform;

TEST(AsyncStream, ValuesFromFourThreadsArriveOnceInEachProducersOrder)
{
    AsyncStream<std::pair<int, int>> stream;
    constexpr int perThread = 2000;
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
    std::thread finisher([&] {
        for (auto& producer : producers)
            producer.join();
        stream.finish();
    });
    auto seen = runUntilFinished(reader.value());
    finisher.join();
    ASSERT_EQ(seen.size(), 4u);
    for (auto& [producer, values] : seen) {
        ASSERT_EQ(values.size(), std::size_t(perThread)) << producer;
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
    stream.finish();
    stream.push(3);
    EXPECT_EQ(runUntilFinished(stream.next()), 1);
    EXPECT_EQ(runUntilFinished(stream.next()), 2);
    EXPECT_EQ(runUntilFinished(stream.next()), std::nullopt);
    EXPECT_EQ(ended, std::vector{AsyncStream<int>::Termination::finished});

    AsyncStream<int> waiting;
    bool cancelled = false;
    waiting.onTermination([&](auto how) { cancelled = how == AsyncStream<int>::Termination::cancelled; });
    auto reader =
        spawn([waiting](std::stop_token) -> QCoro::Task<std::optional<int>> { co_return co_await waiting.next(); });
    drainMainQueue();
    EXPECT_FALSE(reader.isFinished());
    std::thread([waiting] { waiting.cancel(); }).join();
    EXPECT_EQ(runUntilFinished(reader.value()), std::nullopt);
    EXPECT_TRUE(cancelled);

    AsyncStream<int> third;
    auto job = spawn(
        [third](std::stop_token token) -> QCoro::Task<std::optional<int>> { co_return co_await third.next(token); });
    job.cancel();
    EXPECT_EQ(runUntilFinished(job.value()), std::nullopt);
    EXPECT_TRUE(third.isEnded());
}

TEST(Worker, RunsOffMainThreadAndBringsBackValueOrError)
{
    auto task = [](std::stop_token) -> QCoro::Task<std::pair<bool, bool>> {
        bool workerWasMain = co_await onWorker([] { return isMainThread(); });
        co_return std::pair{workerWasMain, isMainThread()};
    };
    auto [workerWasMain, resumedOnMain] = runUntilFinished(spawn(task).value());
    EXPECT_FALSE(workerWasMain);
    EXPECT_TRUE(resumedOnMain);
    EXPECT_THROW(runUntilFinished(onWorker([]() -> int { throw std::runtime_error("load failed"); })),
                 std::runtime_error);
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
    ASSERT_TRUE(parlane::testing::waitUntil([&] { return started.load(); }, "the job to start"));
    joinWorkers();
    EXPECT_TRUE(finished);

    // A later job gets a new pool.
    EXPECT_EQ(runUntilFinished(onWorker([] { return 5; })), 5);
    joinWorkers();
}

TEST(AsyncStream, DroppingTheLastCopyCancelsForTheProducer)
{
    bool cancelled = false;
    {
        AsyncStream<int> stream;
        stream.onTermination([&](auto how) { cancelled = how == AsyncStream<int>::Termination::cancelled; });
        stream.push(1);
    }
    EXPECT_TRUE(cancelled);
}
