#include "polish/WorkerFeed.h"

#include "platform/async/MainThread.h"
#include "support/SlowRelease.h"
#include "support/Started.h"
#include "support/WaitUntil.h"
#include "support/polish/ScriptedPolishModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace parlane {
namespace {

using testing::Started;
using testing::waitUntil;

// A source that gives 1 to `last`, then ends or fails; it alone holds `held`.
auto countTo(int last, bool fails, int& count, std::shared_ptr<testing::SlowRelease> held)
{
    return [held = std::move(held), &count, last, fails]() -> std::optional<int> {
        if (count == last) {
            if (fails)
                throw std::runtime_error("step failed");
            return std::nullopt;
        }
        return ++count;
    };
}

// The reader learns of the end (a last value or a failure) only once what the source held has gone.
TEST(WorkerFeed, WhatTheSourceHeldIsGoneWhenTheReaderLearnsOfTheEnd)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        std::atomic<bool> released{false};
        int count = 0;
        auto next = countTo(3, fails, count, std::make_shared<testing::SlowRelease>(released));
        auto feed = feedFromWorker<int>(std::move(next));
        auto read = [](platform::AsyncStream<WorkerFed<int>> feed,
                       std::atomic<bool>& released) -> QCoro::Task<std::pair<int, bool>> {
            int values = 0;
            while (auto fed = co_await feed.next()) {
                if (fed->failure)
                    co_return std::pair{values, released.load()};
                ++values;
            }
            co_return std::pair{values, released.load()};
        };
        Started readAll(read(feed, released));
        ASSERT_TRUE(waitUntil([&] { return readAll.ended(); }, "the feed to end"));
        const auto [values, releasedAtEnd] = readAll.get();
        EXPECT_EQ(values, 3);
        EXPECT_TRUE(releasedAtEnd);
    }
}

// The batch feed: every value in order, then the failure or the end, with what the source held gone by then.
TEST(WorkerBatchFeed, HandsEveryValueInOrderThenTheEndOnceTheSourceIsReleased)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        std::atomic<bool> released{false};
        int count = 0;
        auto next = countTo(500, fails, count, std::make_shared<testing::SlowRelease>(released));
        auto feed = WorkerBatchFeed<int>::start(std::move(next));
        struct Read {
            std::vector<int> values;
            bool failed = false;
            bool releasedAtEnd = false;
        };
        auto read = [](WorkerBatchFeed<int> feed, std::atomic<bool>& released) -> QCoro::Task<Read> {
            Read result;
            while (auto batch = co_await feed.next()) {
                result.values.insert(result.values.end(), batch->values.begin(), batch->values.end());
                if (batch->failure || batch->ended) {
                    result.failed = bool(batch->failure);
                    result.releasedAtEnd = released.load();
                    // Nothing follows the end.
                    auto after = co_await feed.next();
                    EXPECT_FALSE(after.has_value());
                    break;
                }
            }
            co_return result;
        };
        testing::Started reading(read(feed, released));
        ASSERT_TRUE(testing::waitUntil([&] { return reading.ended(); }, "the reader to reach the end"));
        const Read result = reading.get();
        std::vector<int> expected(500);
        for (int i = 0; i < 500; ++i)
            expected[std::size_t(i)] = i + 1;
        EXPECT_EQ(result.values, expected);
        EXPECT_EQ(result.failed, fails);
        EXPECT_TRUE(result.releasedAtEnd);
    }
}

// A value that came within a frame of the last turn still reaches the reader while the source waits for its
// next one; and the reader's cancel makes the source stop.
TEST(WorkerBatchFeed, AValueNeverWaitsForTheNextAndACancelStopsTheSource)
{
    auto gate = std::make_shared<testing::ScriptGate>();
    std::atomic<int> calls{0};
    std::stop_source sourceStop;
    auto next = [gate, &calls, stop = sourceStop.get_token()]() -> std::optional<int> {
        const int call = ++calls;
        if (call <= 2)
            return call;
        // Waits until the reader has seen both values, or until it is stopped.
        if (!gate->pass(stop))
            return std::nullopt;
        return call;
    };
    auto feed = WorkerBatchFeed<int>::start(std::move(next));
    auto read = [](WorkerBatchFeed<int> feed, std::shared_ptr<testing::ScriptGate> gate) -> QCoro::Task<int> {
        int last = 0;
        while (last < 2) {
            auto batch = co_await feed.next();
            if (!batch || batch->values.empty())
                co_return -1;
            last = batch->values.back();
        }
        feed.cancel();
        gate->open();
        co_return last;
    };
    testing::Started reading(read(feed, gate));
    ASSERT_TRUE(testing::waitUntil([&] { return reading.ended(); }, "the reader to see both values"));
    EXPECT_EQ(reading.get(), 2);
    ASSERT_TRUE(testing::waitUntil([&] { return gate->departures() == 1; }, "the source passed the gate"));
    // The feed was cancelled: the source is not called again, and the reader gets nothing more.
    auto after = [](WorkerBatchFeed<int> feed) -> QCoro::Task<bool> { co_return (co_await feed.next()).has_value(); };
    testing::Started nextRead(after(feed));
    ASSERT_TRUE(testing::waitUntil([&] { return nextRead.ended(); }, "the read after the cancel"));
    EXPECT_FALSE(nextRead.get());
    EXPECT_EQ(calls.load(), 3);
}

} // namespace
} // namespace parlane
