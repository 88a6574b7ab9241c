#pragma once
// What every benchmark with a goal reports: one line "ratio <name> = <value> (goal <op> <target>[; detail]) MET|MISSED",
// computed from figures measured in the same run; and the measured work's own peak memory.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace parlane::bench {

// Prints the ratio line; `op` is "<=" or ">=". Returns whether the goal was met.
inline bool printRatio(std::string_view name, double value, std::string_view op, double target,
                       std::string_view detail = {})
{
    const bool met = op == "<=" ? value <= target : value >= target;
    std::printf("ratio %.*s = %.4g (goal %.*s %g%s%.*s) %s\n", int(name.size()), name.data(), value, int(op.size()),
                op.data(), target, detail.empty() ? "" : "; ", int(detail.size()), detail.data(),
                met ? "MET" : "MISSED");
    std::fflush(stdout);
    return met;
}

// The median of the values (the upper one of an even count).
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Seconds one call of `work` takes.
template <typename F>
double secondsOf(F&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Forgets this process's resident high-water mark, so that peakResidentKiB() tells the work that follows.
inline void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// VmHWM of this process in KiB (0 when unknown).
inline long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

} // namespace parlane::bench
