#pragma once
// How long a test waits for real work (worker threads, loopback transfers, llama.cpp on the tiny model) before it
// fails instead of hanging. A sanitizer build runs our code unoptimised and checks every allocation, so the same
// work takes several times longer there, and more on a shared machine; a passing run never waits this long.

#include <chrono>

namespace parlane::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
inline constexpr bool kSanitizedBuild = __has_feature(address_sanitizer);
#else
inline constexpr bool kSanitizedBuild = false;
#endif

inline constexpr std::chrono::seconds kRealWorkGuard{kSanitizedBuild ? 120 : 20};

} // namespace parlane::testing
