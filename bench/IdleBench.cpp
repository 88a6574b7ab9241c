// The program at rest: started offscreen on a Library whose onboarding is done and which holds no take, left alone
// once its window has painted and the start-up work has settled, then watched for a minute (PARLANE_IDLE_SECONDS
// shortens it): with the studio window open, and with it closed (the program lives on in the menu bar). Goal: its
// processor time over that wall time at most 0.1 % of one core; the wake-ups a second are shown beside it.
#include <benchmark/benchmark.h>

#include "model/RecordSchema.h"
#include "model/UserPreferences.h"
#include "platform/store/ModelContainer.h"
#include "support/BenchReport.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

using namespace parlane;
namespace fs = std::filesystem;

namespace {

constexpr double settleSeconds = 8;

double watchSeconds()
{
    const char* set = std::getenv("PARLANE_IDLE_SECONDS");
    return set ? std::max(1.0, std::atof(set)) : 60.0;
}

void finishOnboarding(const fs::path& library)
{
    const fs::path folder = library / "Application Support";
    fs::create_directories(folder);
    platform::ModelContainer store(recordSchema(), folder / "default.store");
    auto preferences = std::make_shared<UserPreferences>();
    preferences->setOnboardingCompleted(true);
    store.mainContext().insert(preferences);
    store.mainContext().save();
}

// The process's processor seconds (its ended threads included), and its main thread's context switches (each a
// wake-up or a preemption).
struct Usage {
    double cpuSeconds = 0;
    long switches = 0;
};

std::optional<Usage> usageOf(pid_t pid)
{
    const fs::path folder = fs::path("/proc") / std::to_string(pid);
    std::ifstream stat(folder / "stat");
    std::string statLine;
    std::getline(stat, statLine);
    // Fields after the command's closing parenthesis; utime and stime are the 14th and 15th of the line.
    const auto close = statLine.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(statLine.substr(close + 2));
    std::string field;
    Usage usage;
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14)
            usage.cpuSeconds += std::stod(field) / double(sysconf(_SC_CLK_TCK));
    // The main thread's switches: it runs the timers and the event loop, and it never ends before the process.
    std::ifstream status(folder / "status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
            usage.switches += std::stol(line.substr(line.find(':') + 1));
    return usage;
}

struct Idle {
    double ratio = 0;
    double wakeupsPerSecond = 0;
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

// Starts the program with `option`, waits for its first frame and the settling, and watches it.
std::optional<Idle> watch(const std::string& option, const fs::path& output)
{
    const std::string program = PARLANE_PROGRAM;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(option.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;

    auto painted = [&] {
        std::ifstream in(output);
        std::stringstream text;
        text << in.rdbuf();
        return text.str().find("studio window painted") != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!painted() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::optional<Idle> idle;
    if (painted()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
        const auto before = usageOf(pid);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(watchSeconds()));
        const auto after = usageOf(pid);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (before && after) {
            const double cpu = after->cpuSeconds - before->cpuSeconds;
            idle = Idle{cpu / wall, double(after->switches - before->switches) / wall, cpu, wall};
        }
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return idle;
}


} // namespace

static void BM_IdleProgram(benchmark::State& state)
{
    parlane::testing::TempDir home;
    parlane::testing::TempDir library;
    parlane::testing::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    parlane::testing::ScopedEnv homeDir("HOME", home.path().c_str());
    parlane::testing::ScopedEnv testHost("PARLANE_UI_TEST", nullptr);
    parlane::testing::ScopedEnv libraryDir("PARLANE_LIBRARY_DIR", library.path().c_str());
    finishOnboarding(library.path());

    for (auto _ : state) {
        for (const auto& [name, option] : {std::pair{"idle_window_open_cpu_per_wall", "--announce-first-paint"},
                                           std::pair{"idle_window_closed_cpu_per_wall", "--close-window-after-launch"}}) {
            const auto idle = watch(option, home.path() / "out.txt");
            if (!idle) {
                bench::printRatioUnmeasured(name, "<=", 0.001, "the program did not come up");
                continue;
            }
            bench::printRatio(name, idle->ratio, "<=", 0.001,
                              fmt::format("{:.3f} s of processor in {:.0f} s; {:.1f} wake-ups a second of the main thread; load {}",
                                          idle->cpuSeconds, idle->wallSeconds, idle->wakeupsPerSecond,
                                          bench::machineLoad()));
            state.counters[std::string(name)] = idle->ratio;
        }
    }
}
BENCHMARK(BM_IdleProgram)->Unit(benchmark::kMillisecond)->Iterations(1);
