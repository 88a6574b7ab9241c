#include "platform/async/MainThread.h"
#include "platform/async/Worker.h"
#include "support/SlowRelease.h"
#include "support/Started.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <memory>

using namespace parlane::platform;
using parlane::testing::SlowRelease;
using parlane::testing::Started;
using parlane::testing::waitUntil;

// A caller that co_awaits a worker's job and goes on to use what the job used (loads the next model once the
// last one was let go) finds everything the job captured already released.
TEST(Worker, WhatTheJobCapturedIsGoneWhenTheCallerGoesOn)
{
    std::atomic<bool> released{false};
    auto caller = [](std::shared_ptr<SlowRelease> held, std::atomic<bool>& released) -> QCoro::Task<bool> {
        auto read = [held = std::move(held)] { return held != nullptr; };
        auto job = onWorker(std::move(read));
        const bool ran = co_await job;
        co_return ran && released.load();
    };
    Started ran(caller(std::make_shared<SlowRelease>(released), released));
    ASSERT_TRUE(waitUntil([&] { return ran.ended(); }, "the caller to go on after the job"));
    EXPECT_TRUE(ran.get());
}
