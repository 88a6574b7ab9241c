#include "polish/WorkerFeed.h"

#include "platform/async/MainThread.h"
#include "support/SlowRelease.h"
#include "support/Started.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace parlane {
namespace {

using testing::Started;
using testing::waitUntil;

// The reader learns of the end (a last value or a failure) only once what the source held has gone.
TEST(WorkerFeed, WhatTheSourceHeldIsGoneWhenTheReaderLearnsOfTheEnd)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        std::atomic<bool> released{false};
        auto held = std::make_shared<testing::SlowRelease>(released);
        int count = 0;
        auto next = [held, &count, fails]() -> std::optional<int> {
            if (count == 3) {
                if (fails)
                    throw std::runtime_error("step failed");
                return std::nullopt;
            }
            return ++count;
        };
        held.reset();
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

} // namespace
} // namespace parlane
