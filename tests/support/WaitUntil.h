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
#include <string_view>

namespace parlane::testing {

// Whether objects handed to deleteLater() go while waiting, as in a running event loop. The plain turn keeps
// them, as processEvents() does outside a loop.
enum class DeferredDeletes { kept, run };

[[nodiscard]] ::testing::AssertionResult waitUntil(const std::function<bool()>& done, std::string_view what,
                                                   DeferredDeletes deletes = DeferredDeletes::kept);

// Turns the main loop for `duration`, so that anything that could wrongly get through would: the check that
// something does not happen.
void turnMainLoopFor(std::chrono::milliseconds duration);

} // namespace parlane::testing
