// A whole look inside the window a text is pasted into, for a program the table of known programs does not know: its
// desktop entry (among the machine's own and a thousand more), its pseudo-terminals, its map of files (it holds a
// pseudo-terminal, so that the look reads it), no accessibility bus. One look alone, and ten at once as ten quick
// pastes make them. The figure: the longest look against the look's bound (goal: at most 1×).
#include "platform/keys/PasteChord.h"
#include "platform/workspace/WindowInspector.h"
#include "support/RunUntilFinished.h"
#include "support/TempDir.h"
#include "support/WaitLimit.h"

#include <benchmark/benchmark.h>

#include "support/BenchReport.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace parlane;
using Seconds = std::chrono::duration<double>;

QCoro::Task<double> timedLook(platform::DesktopWindowInspector& inspector, platform::RunningApplication app)
{
    const auto start = std::chrono::steady_clock::now();
    auto looking = inspector.inspect(app, platform::programRow(app.facts));
    const platform::WindowInside inside = co_await std::move(looking);
    benchmark::DoNotOptimize(inside);
    co_return Seconds(std::chrono::steady_clock::now() - start).count();
}

QCoro::Task<double> longestOf(platform::DesktopWindowInspector& inspector, platform::RunningApplication app, int looks)
{
    std::vector<QCoro::Task<double>> started;
    for (int i = 0; i < looks; ++i)
        started.push_back(timedLook(inspector, app));
    double longest = 0;
    for (auto& look : started)
        longest = std::max(longest, co_await std::move(look));
    co_return longest;
}

void BM_WindowLook(benchmark::State& state)
{
    int argc = 1;
    char name[] = "parlane_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const int atOnce = int(state.range(0));

    const parlane::testing::TempDir data;
    std::filesystem::create_directories(data / "applications/vendor");
    for (int i = 0; i < 1000; ++i)
        std::ofstream(data / ("applications/vendor/org.example.App" + std::to_string(i) + ".desktop"))
            << "[Desktop Entry]\nName=App\nExec=app" << i << " %U\nCategories=Utility;\n";
    std::vector<std::filesystem::path> folders{data.path()};
    for (const char* shared : {"/usr/local/share", "/usr/share"})
        folders.emplace_back(shared);
    platform::DesktopWindowInspector inspector(nullptr, folders);
    if (!inspector.entries().waitForReadings(1, parlane::testing::waitLimit)) {
        state.SkipWithError("the desktop entries were not read");
        return;
    }
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const platform::RunningApplication app{::getpid(),
                                           0,
                                           "Mystery",
                                           {.windowClass = "Mystery", .program = "mystery", .executable = "mystery"}};

    double longest = 0;
    for (auto _ : state) {
        const double look = bench::runUntilFinished(longestOf(inspector, app, atOnce));
        state.SetIterationTime(look);
        longest = std::max(longest, look);
    }
    if (master >= 0)
        ::close(master);
    const double bound = Seconds(platform::DesktopWindowInspector::kBound).count();
    bench::printRatio(atOnce == 1 ? "window_look_vs_bound" : "ten_window_looks_vs_bound", longest / bound, "<=", 1.0,
                      "longest whole look " + std::to_string(longest * 1000) + " ms");
}

BENCHMARK(BM_WindowLook)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
