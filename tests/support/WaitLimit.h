#pragma once
// The suite's one bound on a wait: what a test waits for comes well within it on any machine, so only a hang
// reaches it. Two minutes in a sanitizer build, whose checks make the same work several times slower. Free of
// the test framework, for the helper programs the tests start.

#include <chrono>

namespace parlane::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitizedBuild = true;
#elif defined(__has_feature)
inline constexpr bool sanitizedBuild = __has_feature(address_sanitizer);
#else
inline constexpr bool sanitizedBuild = false;
#endif

inline constexpr std::chrono::seconds waitLimit{sanitizedBuild ? 120 : 30};
// The same for Qt's waits, which count in milliseconds.
inline constexpr int waitLimitMs = int(std::chrono::milliseconds(waitLimit).count());
// The ceiling of a wait that lasts while work goes on (WorkBound): a thread that spins or polls beside a hang would
// otherwise hold it until the test runner's own timeout, with nothing named. Far above the longest work of a test
// on a loaded machine, well below that timeout (600 s).
inline constexpr std::chrono::seconds workCeiling{sanitizedBuild ? 360 : 180};

} // namespace parlane::testing
