#pragma once
// Calendar days in the local time zone (TZ), aware of daylight-saving changes.

#include <chrono>

namespace parlane::platform {

using TimePoint = std::chrono::system_clock::time_point;

// Local midnight that begins the day holding `time` (the first instant of that day when midnight is skipped).
TimePoint startOfLocalDay(TimePoint time);

// The start of the local day `days` days after the day holding `time` (negative goes back); not 24-hour steps.
TimePoint startOfLocalDay(TimePoint time, int addingDays);

} // namespace parlane::platform
