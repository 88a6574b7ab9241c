/*
 * Turns two /proc/stat snapshots into per-processor idle and total tick counts, then counts the
 * processors in the affinity mask whose idle ticks grew by at least half the window.
 * idleProcessors takes the two snapshots kIdleLookWindow apart and converts the measured elapsed
 * time into clock ticks for countIdleProcessors.
 */
#include "polish/IdleProcessors.h"

#include "platform/files/FileOps.h"

#include <cstdint>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace parlane {
namespace {

struct Ticks {
    uint64_t idle = 0;  // idle plus I/O wait
    uint64_t total = 0; // every state the line counts
};

// The ticks of each "cpuN" line, by N.
std::map<int, Ticks> processorTicks(std::string_view text)
{
    std::map<int, Ticks> ticks;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        // Requiring a digit after "cpu" skips the aggregate "cpu " line.
        if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        std::istringstream fields(line.substr(3));
        int cpu = 0;
        uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0;
        // Lines with fewer than five counters are skipped, so a truncated line never yields a
        // processor.
        if (!(fields >> cpu >> user >> nice >> system >> idle >> iowait))
            continue;
        Ticks& counted = ticks[cpu];
        counted.idle = idle + iowait;
        counted.total = user + nice + system + idle + iowait;
        // irq, softirq and steal; guest time is already counted in user and nice.
        uint64_t more = 0;
        // Example: "cpu2 10 0 5 80 3 1 1 0" gives idle 83 and total 100.
        for (int i = 0; i < 3 && fields >> more; ++i)
            counted.total += more;
    }
    return ticks;
}

std::string readProcStat()
{
    return platform::readFile("/proc/stat").value_or("");
}

} // namespace

std::optional<int> countIdleProcessors(std::string_view before, std::string_view after, const cpu_set_t& mask,
                                       double windowTicks)
{
    const auto first = processorTicks(before);
    const auto second = processorTicks(after);
    int moved = 0, idle = 0;
    for (const auto& [cpu, ticks] : second) {
        const auto earlier = first.find(cpu);
        // Processors outside the mask, missing from the first snapshot, or numbered at or beyond
        // CPU_SETSIZE are skipped.
        if (cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &mask) || earlier == first.end())
            continue;
        if (ticks.total > earlier->second.total)
            ++moved;
        // The >= test keeps an unsigned wrap from a counter that went back out of the count; a 30
        // ms look at 100 ticks per second is 3 ticks, so 2 idle ticks are needed.
        if (ticks.idle >= earlier->second.idle && double(ticks.idle - earlier->second.idle) >= windowTicks / 2)
            ++idle;
    }
    // Counters that stood still over the look (a sandbox's) say nothing about the processors.
    if (moved == 0)
        return std::nullopt;
    return idle;
}

std::optional<int> idleProcessors()
{
    cpu_set_t mask;
    if (sched_getaffinity(0, sizeof mask, &mask) != 0)
        return std::nullopt;
    // An unknown tick rate gives none, as does an unreadable /proc/stat.
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const std::string before = readProcStat();
    if (before.empty() || ticksPerSecond <= 0)
        return std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kIdleLookWindow);
    const std::string after = readProcStat();
    // The elapsed time is measured, not taken from kIdleLookWindow, because the sleep can overrun
    // and the threshold must match the real window.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return countIdleProcessors(before, after, mask, seconds * double(ticksPerSecond));
}

} // namespace parlane
