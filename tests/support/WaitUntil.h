#pragma once
// The one wait of the tests: turns the main loop (Qt events and the coroutines they resume) until a condition
// holds. Work on loopback servers, worker threads and the X server takes a moment, slower still under the
// sanitizers; a broken test fails after `waitLimit`, naming what it waited for, instead of hanging.
//
//     ASSERT_TRUE(waitUntil([&] { return take.isFinished(); }, "the take to end"));

#include "support/WaitLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace parlane::testing {

// Whether objects handed to deleteLater() go while waiting, as in a running event loop. The plain turn keeps
// them, as processEvents() does outside a loop.
enum class DeferredDeletes { kept, run };

[[nodiscard]] ::testing::AssertionResult waitUntil(const std::function<bool()>& done, std::string_view what,
                                                   DeferredDeletes deletes = DeferredDeletes::kept);

// For what our own threads compute, whose length the machine's load sets (a model's decodes, many times slower on a
// busy machine): waits as long as the process's other threads keep working, and fails once they have done no work for
// `waitLimit`, which only a hang comes to, or at `ceiling` however much they work.
[[nodiscard]] ::testing::AssertionResult waitUntilWorking(const std::function<bool()>& done, std::string_view what,
                                                          DeferredDeletes deletes = DeferredDeletes::kept,
                                                          std::chrono::milliseconds ceiling = workCeiling);

// The processor time the threads of process `pid` have had, but for thread `except` and the tests' stand-ins
// (threads named standInThreadName, which only take room, see ThreadLimit.h): the work it does.
std::chrono::nanoseconds workOf(long pid, long except = 0);
inline constexpr const char* standInThreadName = "stand-in";

// A bound on a wait for the work of process `pid` (its threads but `except`): `limit` from the last time they were
// seen working, a hundredth of the time at least (looked at once a second), so that only a hang reaches it; and
// `ceiling` from the start, for a hang beside a thread that keeps spinning or polling.
class WorkBound {
public:
    WorkBound(long pid, long except, std::chrono::milliseconds limit,
              std::chrono::milliseconds ceiling = workCeiling);
    bool expired();
    // The work showed it got further (a child test's line): the ceiling counts from now. A wait that spans many steps,
    // each bounded on its own, is then bounded per step, not as a whole.
    void progressed();
    // Which bound ended the wait, for its failure message: "nothing worked for the last 30 s", or the ceiling.
    std::string reached() const;

private:
    using Clock = std::chrono::steady_clock;
    long pid_;
    long except_;
    std::chrono::milliseconds limit_;
    std::chrono::milliseconds ceiling_;
    Clock::time_point start_;
    Clock::time_point lookedAt_;
    std::chrono::nanoseconds work_;
    Clock::time_point end_;
};

// "30 s", "1500 ms": a bound as the messages name it.
std::string shownBound(std::chrono::milliseconds bound);

// Turns the main loop for `duration`, so that anything that could wrongly get through would: the check that
// something does not happen.
void turnMainLoopFor(std::chrono::milliseconds duration);

} // namespace parlane::testing
