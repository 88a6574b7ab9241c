#pragma once
// The one wait of the tests: turns the main loop (Qt events and the coroutines they resume) until a condition
// holds. Work on loopback servers, worker threads and the X server takes a moment, slower still under the
// sanitizers; a broken test fails after 30 s (two minutes in a sanitizer build, whose checks make the same work
// several times slower), naming what it waited for, instead of hanging.
//
//     ASSERT_TRUE(waitUntil([&] { return take.isFinished(); }, "the take to end"));

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string_view>

namespace parlane::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitizedBuild = true;
#elif defined(__has_feature)
inline constexpr bool sanitizedBuild = __has_feature(address_sanitizer);
#else
inline constexpr bool sanitizedBuild = false;
#endif

inline constexpr std::chrono::seconds waitLimit{sanitizedBuild ? 120 : 30};

// Whether objects handed to deleteLater() go while waiting, as in a running event loop. The plain turn keeps
// them, as processEvents() does outside a loop.
enum class DeferredDeletes { kept, run };

[[nodiscard]] ::testing::AssertionResult waitUntil(const std::function<bool()>& done, std::string_view what,
                                                   DeferredDeletes deletes = DeferredDeletes::kept);

// Turns the main loop for `duration`, so that anything that could wrongly get through would: the check that
// something does not happen.
void turnMainLoopFor(std::chrono::milliseconds duration);

} // namespace parlane::testing
