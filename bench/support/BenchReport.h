#pragma once
// What every benchmark with a goal reports: one line "ratio <name> = <value> (goal <op> <target>[; detail]) MET|MISSED",
// computed from figures measured in the same run; the measured work's own peak memory; and peers run as processes
// of their own, whose time and peak memory come from the kernel's accounting of that process.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace parlane::bench {

// Prints the ratio line; `op` is "<=" or ">=". Returns whether the goal was met.
inline bool printRatio(std::string_view name, double value, std::string_view op, double target,
                       std::string_view detail = {})
{
    const bool met = op == "<=" ? value <= target : value >= target;
    std::printf("ratio %s = %.4g (goal %s %g%s%s) %s\n", std::string(name).c_str(), value, std::string(op).c_str(),
                target, detail.empty() ? "" : "; ", std::string(detail).c_str(), met ? "MET" : "MISSED");
    std::fflush(stdout);
    return met;
}

// A ratio measured for the record, with no goal to meet.
inline void printRatioWithoutGoal(std::string_view name, double value, std::string_view detail = {})
{
    std::printf("ratio %s = %.4g (no goal%s%s)\n", std::string(name).c_str(), value, detail.empty() ? "" : "; ",
                std::string(detail).c_str());
    std::fflush(stdout);
}

// A goal whose peer or fixture could not run: still one line under the goal's name, so the miss is visible.
inline void printRatioUnmeasured(std::string_view name, std::string_view op, double target, std::string_view why)
{
    std::printf("ratio %s = none (goal %s %g; %s) MISSED\n", std::string(name).c_str(), std::string(op).c_str(), target,
                std::string(why).c_str());
    std::fflush(stdout);
}

// The machine's load average over the last minute, as /proc/loadavg gives it: a line without a peer says it.
inline std::string machineLoad()
{
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? std::string("unknown") : one;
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

// A field of /proc/self/status given in kB ("VmRSS:", "VmHWM:"), in KiB; 0 when unknown.
inline long statusKiB(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field))
            return std::stol(line.substr(field.size()));
    return 0;
}

inline double statusMegabytes(std::string_view field)
{
    return double(statusKiB(field)) / 1024.0;
}

// VmHWM of this process in KiB (0 when unknown).
inline long peakResidentKiB()
{
    return statusKiB("VmHWM:");
}

template <typename T>
inline void writeRaw(const std::filesystem::path& file, const std::vector<T>& values)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * sizeof(T)));
}

// A finished child process: its wall time, its own peak resident memory and what it printed.
struct ProcessRun {
    int exitStatus = -1;
    double seconds = 0;
    long peakKiB = 0;
    std::string output;
    // From the start to the moment its output first held the marker asked for; none when it never did.
    std::optional<double> markerSeconds;
};

// Runs `arguments` (no shell) with stdout captured and stderr discarded; nothing when it cannot start. The command
// runs under a small launcher that reports its peak memory: the kernel counts the spawning process's own
// high-water mark into a child it execs, so this process cannot measure a child smaller than itself directly.
inline std::optional<ProcessRun> runProcess(std::vector<std::string> arguments, std::string_view marker = {})
{
    int out[2];
    if (arguments.empty() || ::pipe(out) != 0)
        return std::nullopt;
    arguments.insert(arguments.begin(), PARLANE_PEAK_OF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    ProcessRun run;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        run.output.append(buffer, size_t(n));
        if (!marker.empty() && !run.markerSeconds && run.output.find(marker) != std::string::npos)
            run.markerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The launcher's last line.
    const auto last = run.output.rfind("peak_kib=");
    if (last == std::string::npos)
        return std::nullopt;
    run.peakKiB = std::stol(run.output.substr(last + 9));
    run.output.resize(last);
    return run;
}

struct Peer {
    double seconds = 0; // what the script timed itself
    long peakKiB = 0;   // the peer process's own peak resident memory
    std::string rest;   // what the script printed after the time
};

// A peer script of the bench folder on Debian's python3; nothing when it cannot run.
inline std::optional<Peer> runPeer(const std::string& script, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{"/usr/bin/python3", std::string(PARLANE_BENCH_DIR "/") + script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto run = runProcess(command);
    if (!run || run->exitStatus != 0)
        return std::nullopt;
    Peer peer;
    peer.peakKiB = run->peakKiB;
    int consumed = 0;
    if (std::sscanf(run->output.c_str(), "seconds=%lf %n", &peer.seconds, &consumed) != 1)
        return std::nullopt;
    peer.rest = run->output.substr(size_t(consumed));
    if (const auto end = peer.rest.find('\n'); end != std::string::npos)
        peer.rest.resize(end);
    return peer;
}

} // namespace parlane::bench
