#include "polish/IdleProcessors.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace parlane {
namespace {

// Idle plus I/O-wait ticks of each "cpuN" line, by N.
std::map<int, uint64_t> idleTicks(std::string_view text)
{
    std::map<int, uint64_t> ticks;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        std::istringstream fields(line.substr(3));
        int cpu = 0;
        uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0;
        if (fields >> cpu >> user >> nice >> system >> idle >> iowait)
            ticks[cpu] = idle + iowait;
    }
    return ticks;
}

std::string readProcStat()
{
    std::ifstream in("/proc/stat");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

std::optional<int> countIdleProcessors(std::string_view before, std::string_view after, const cpu_set_t& mask,
                                       double windowTicks)
{
    const auto first = idleTicks(before);
    const auto second = idleTicks(after);
    int seen = 0, idle = 0;
    for (const auto& [cpu, ticks] : second) {
        const auto earlier = first.find(cpu);
        if (cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &mask) || earlier == first.end())
            continue;
        ++seen;
        if (ticks >= earlier->second && double(ticks - earlier->second) >= windowTicks / 2)
            ++idle;
    }
    if (seen == 0)
        return std::nullopt;
    return idle;
}

std::optional<int> idleProcessors()
{
    cpu_set_t mask;
    if (sched_getaffinity(0, sizeof mask, &mask) != 0)
        return std::nullopt;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const std::string before = readProcStat();
    if (before.empty() || ticksPerSecond <= 0)
        return std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kIdleLookWindow);
    const std::string after = readProcStat();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return countIdleProcessors(before, after, mask, seconds * double(ticksPerSecond));
}

} // namespace parlane
