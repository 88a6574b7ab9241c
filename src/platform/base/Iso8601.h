#pragma once
// ISO 8601 internet date-time text in UTC ("2025-03-05T14:07:31Z").

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace parlane::platform {

using TimePoint = std::chrono::system_clock::time_point;

// Whole seconds in UTC with the suffix Z; the fraction of a second is dropped (rounded down).
std::string formatIso8601(TimePoint time);

// The same with nine fraction digits ("2025-03-05T14:07:31.120000000Z"): parseIso8601 reads it
// back to the same time point at the system clock's nanosecond resolution.
std::string formatIso8601Nanoseconds(TimePoint time);

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM|+HHMM|-HHMM)"; nothing for anything else.
std::optional<TimePoint> parseIso8601(std::string_view text);

} // namespace parlane::platform
