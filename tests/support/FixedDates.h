#pragma once
// A fixed moment for tests that check how a date or a time is shown.

#include "platform/base/Iso8601.h"

#include <chrono>

namespace parlane::testing {

// 5 March 2025, 14:07:31 UTC.
inline const platform::TimePoint kMarch5{std::chrono::seconds(1'741'183'651)};

} // namespace parlane::testing
