#include "platform/async/MainThread.h"
#include "platform/async/Worker.h"
#include "platform/log/LogCapture.h"
#include "support/ChildTest.h"
#include "support/SlowRelease.h"
#include "support/Started.h"
#include "support/ThreadLimit.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <system_error>
#include <thread>

using namespace parlane::platform;
using parlane::testing::SlowRelease;
using parlane::testing::Started;
using parlane::testing::ThreadLimit;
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

// Run by the next test as a process of its own, whose address space it may limit.
TEST(WorkerChild, DISABLED_MeetsAThreadLimit)
{
    LogCapture log;
    joinWorkers(); // no thread runs
    {
        const ThreadLimit limit;
        EXPECT_THROW(startOnWorker([] {}), std::system_error) << "nothing can run the job";
        auto job = [] { return 1; };
        Started refused(onWorker(job));
        ASSERT_TRUE(waitUntil([&] { return refused.ended(); }, "the caller to hear of the refusal"));
        EXPECT_THROW(refused.get(), std::system_error);
    }
    EXPECT_TRUE(log.contains("cannot start a worker thread (Resource temporarily unavailable); the job is refused"));

    // One thread runs: it takes the job the pool could not start a thread for.
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    startOnWorker([&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++ran;
    });
    {
        const ThreadLimit limit;
        EXPECT_NO_THROW(startOnWorker([&] { ++ran; }));
    }
    EXPECT_TRUE(log.contains(
        "cannot start another worker thread (Resource temporarily unavailable); the 1 running take the job in turn"));
    release = true;
    EXPECT_TRUE(waitUntil([&] { return ran == 2; }, "both jobs to run"));
    joinWorkers();
    std::cout << "ended" << std::endl;
}

// A pool that met a thread limit still ends: the process that quits lets its lock go.
TEST(Worker, AJobNoThreadCanBeMadeForIsRefusedOrWaitsForARunningOneAndThePoolStillEnds)
{
    parlane::testing::ChildTest child("WorkerChild.DISABLED_MeetsAThreadLimit", {});
    EXPECT_FALSE(child.waitFor("ended", int(parlane::testing::waitLimit.count() * 1000)).empty()) << child.output();
    EXPECT_FALSE(child.waitFor("[  PASSED  ] 1 test").empty()) << child.output();
}
