#pragma once
// Which of the processors this thread may use other work leaves idle now, from the kernel's per-processor idle
// counters (/proc/stat) read twice a short moment apart.

#include <sched.h>

#include <chrono>
#include <optional>
#include <string_view>

namespace parlane {

// How long idleProcessors() looks: the counters move in hundredths of a second, and a processor that decoding
// threads left a few milliseconds ago still reads idle over this long.
inline constexpr std::chrono::milliseconds kIdleLookWindow{30};

// The processors of this thread's mask that were idle at least half of the look; none when /proc/stat cannot be
// read, names none of them, or its counters for them did not advance across the look.
std::optional<int> idleProcessors();

// The same from two /proc/stat texts `windowTicks` clock ticks (USER_HZ) apart: idle and I/O-wait ticks together.
std::optional<int> countIdleProcessors(std::string_view before, std::string_view after, const cpu_set_t& mask,
                                       double windowTicks);

} // namespace parlane
