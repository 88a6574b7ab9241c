// Start-up of the program to its first painted studio window, offscreen on a temporary Library: with an empty
// store (a first start) and with 100,000 takes (History is the first screen), each against a bare QApplication
// showing an empty QMainWindow the same way. Every start is a process of its own, timed from its spawn to the
// line it prints once the window's first frame is painted; the peak memory is that process's own.
#include <benchmark/benchmark.h>

#include "support/BenchReport.h"
#include "support/HistoryTakes.h"
#include "model/DictationSession.h"
#include "model/RecordSchema.h"
#include "model/UserPreferences.h"
#include "platform/store/ModelContainer.h"
#include "support/TempDir.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace parlane;
namespace fs = std::filesystem;

namespace {

constexpr int startupTakes = 100'000;
constexpr int startsPerSide = 7;
constexpr const char* paintedLine = "studio window painted";

struct Start {
    double seconds = 0;
    long peakKiB = 0;
};

// One start to the first painted frame; none when the process failed or never said it painted.
std::optional<Start> startOnce(const std::string& program)
{
    const auto run = bench::runProcess({program, "--quit-after-launch"}, paintedLine);
    if (!run || run->exitStatus != 0 || !run->markerSeconds)
        return std::nullopt;
    return Start{*run->markerSeconds, run->peakKiB};
}

struct Side {
    std::vector<double> seconds;
    std::vector<double> peakKiB;
    bool failed = false;

    void add(const std::optional<Start>& start)
    {
        if (!start) {
            failed = true;
            return;
        }
        seconds.push_back(start->seconds);
        peakKiB.push_back(double(start->peakKiB));
    }
    double medianSeconds() const { return bench::median(seconds); }
    double medianPeakMB() const { return bench::median(peakKiB) / 1024.0; }
};

void report(const char* name, const Side& ours, const Side& bare)
{
    if (ours.failed || bare.failed) {
        std::printf("ratio %s = none (no goal; a start failed or never painted)\n", name);
        return;
    }
    bench::printRatioWithoutGoal(name, ours.medianSeconds() / bare.medianSeconds(),
                                 fmt::format("{:.3f} s vs {:.3f} s, medians of {}; peak {:.0f} MB vs {:.0f} MB",
                                             ours.medianSeconds(), bare.medianSeconds(), ours.seconds.size(),
                                             ours.medianPeakMB(), bare.medianPeakMB()));
}

} // namespace

static void BM_StudioStartup(benchmark::State& state)
{
    parlane::testing::TempDir home;
    parlane::testing::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    parlane::testing::ScopedEnv homeDir("HOME", home.path().c_str());
    parlane::testing::ScopedEnv testHost("PARLANE_UI_TEST", nullptr);
    parlane::testing::TempDir full;
    bench::fillLibrary(full.path(), startupTakes);

    for (auto _ : state) {
        Side empty;
        Side hundredThousand;
        Side bare;
        // The first start of each kind is not counted: it fills the page cache, and on the full Library it
        // carries out the one-time work of a first start (the migration flag, the usage ledger).
        for (int i = 0; i <= startsPerSide; ++i) {
            parlane::testing::TempDir fresh;
            std::optional<Start> first;
            {
                parlane::testing::ScopedEnv library("PARLANE_LIBRARY_DIR", fresh.path().c_str());
                first = startOnce(PARLANE_PROGRAM);
            }
            std::optional<Start> second;
            {
                parlane::testing::ScopedEnv library("PARLANE_LIBRARY_DIR", full.path().c_str());
                second = startOnce(PARLANE_PROGRAM);
            }
            const auto third = startOnce(PARLANE_BARE_WINDOW);
            if (i == 0)
                continue;
            empty.add(first);
            hundredThousand.add(second);
            bare.add(third);
        }
        report("studio_start_empty_store_vs_bare_window", empty, bare);
        report("studio_start_100k_takes_vs_bare_window", hundredThousand, bare);
        // A big history must not hold up the window: the full Library against the empty one.
        if (empty.failed || hundredThousand.failed)
            bench::printRatioUnmeasured("studio_start_100k_takes_vs_empty_store", "<=", 1.2,
                                        "a start failed or never painted");
        else
            bench::printRatio("studio_start_100k_takes_vs_empty_store",
                              hundredThousand.medianSeconds() / empty.medianSeconds(), "<=", 1.2,
                              fmt::format("{:.3f} s vs {:.3f} s, medians of {}", hundredThousand.medianSeconds(),
                                          empty.medianSeconds(), empty.seconds.size()));
        state.counters["empty_s"] = empty.medianSeconds();
        state.counters["takes_100k_s"] = hundredThousand.medianSeconds();
        state.counters["bare_s"] = bare.medianSeconds();
        state.counters["empty_peak_MB"] = empty.medianPeakMB();
        state.counters["takes_100k_peak_MB"] = hundredThousand.medianPeakMB();
        state.counters["bare_peak_MB"] = bare.medianPeakMB();
    }
}
BENCHMARK(BM_StudioStartup)->Unit(benchmark::kMillisecond)->Iterations(1);
