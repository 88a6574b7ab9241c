// The on-device service's snapshot relay on the scripted model: snapshots grow by 4 characters each; the relay's
// processor time per snapshot (all threads, less the model's own time making snapshots; a run of the window less a
// run of its first two snapshots) in a window of 1,000–2,000 characters against one of 11,000–12,000 characters
// (same new text per snapshot); goal: the long window costs at most 1.5× the short one per snapshot. Also one whole
// answer of 3,000 snapshots up to 12,000 characters.
#include "platform/async/MainThread.h"
#include "support/platform/async/ManualClock.h"
#include "support/platform/foundation_models/ScriptedLanguageModel.h"
#include "polish/ApplePolishService.h"
#include "support/BenchReport.h"
#include "support/RunUntilFinished.h"
#include "support/polish/OwnPolishSwitches.h"
#include "support/polish/ScriptedPolishModel.h"
#include "support/WaitUntil.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <ctime>
#include <thread>

namespace {

using namespace parlane;
using Steady = std::chrono::steady_clock;

std::string textOf(std::size_t characters)
{
    static const std::string words = "the quick brown fox jumps over a lazy dog and then ";
    std::string text;
    while (text.size() < characters)
        text += words;
    text.resize(characters);
    text[0] = '\n'; // the head passes at once
    return text;
}

std::vector<platform::ScriptedLanguageModel::Step> growing(std::size_t from, std::size_t to)
{
    std::vector<platform::ScriptedLanguageModel::Step> steps;
    const std::string full = textOf(to);
    for (std::size_t length = from; length <= to; length += 4)
        steps.push_back({full.substr(0, length), std::nullopt, false});
    return steps;
}

QCoro::Task<void> readAll(platform::AsyncStream<PolishStreamEvent> stream)
{
    while (auto event = co_await stream.next())
        benchmark::DoNotOptimize(event);
}

void BM_AppleSnapshotRelay(benchmark::State& state)
{
    int argc = 1;
    char name[] = "parlane_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    auto model = std::make_shared<platform::ScriptedLanguageModel>();
    platform::ManualClock clock;
    PolishEngineRouter router;
    parlane::testing::OwnPolishSwitches polishSwitches;
    ApplePolishService service(model, clock, router, polishSwitches.timingLog, polishSwitches.languages);
    const std::string transcript = textOf(12000); // a cap and budget that the answer stays within

    using Script = std::shared_ptr<const std::vector<platform::ScriptedLanguageModel::Step>>;
    // A window's runs: all of it, and its first two snapshots. Each starts with a held "\n" and its second
    // snapshot brings the whole window's start as new text. Made once, so the main thread copies and frees no
    // snapshots between measured runs.
    struct Window {
        Script all, two;
    };
    const auto window = [](std::size_t from, std::size_t to) {
        auto steps = growing(from, to);
        steps.insert(steps.begin(), {"\n", std::nullopt, true});
        std::vector<platform::ScriptedLanguageModel::Step> two{steps[0], steps[1]};
        return Window{std::make_shared<const std::vector<platform::ScriptedLanguageModel::Step>>(std::move(steps)),
                      std::make_shared<const std::vector<platform::ScriptedLanguageModel::Step>>(std::move(two))};
    };
    const Window shortWindow = window(1000, 2000);
    const Window longWindow = window(11000, 12000);
    // The relay's processor time on every thread (the main loop and the worker that measures each snapshot against
    // the previous one), less the model's own time making the snapshots: the peer's share, as a real model's is.
    const auto processSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    };
    const auto relaySeconds = [&](const auto& relay) {
        const double start = processSeconds(), modelStart = model->snapshotSeconds();
        relay();
        return (processSeconds() - start) - (model->snapshotSeconds() - modelStart);
    };
    // The model holds its first snapshot until the run waits for it, then produces the rest while the main loop
    // sleeps, so every run is relayed from a full buffer alike.
    const auto relayRun = [&](const Script& steps) {
        model->setScript(steps);
        auto stream = service.startPolish(transcript, Style::magic());
        if (const auto held =
                parlane::testing::waitUntil([&] { return model->isHeld(); }, "the model to hold its first snapshot");
            !held)
            throw std::runtime_error(held.message());
        return relaySeconds([&] {
            model->proceed();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            bench::runUntilFinished(readAll(stream));
        });
    };
    // Per snapshot: a run of the window less a run of its first two.
    const auto measure = [&](const Window& steps) {
        const double two = relayRun(steps.two);
        return (relayRun(steps.all) - two) / double(steps.all->size() - 2);
    };
    const auto wholeRun = [&](std::vector<platform::ScriptedLanguageModel::Step> steps) {
        model->setScript(std::move(steps));
        return relaySeconds([&] { bench::runUntilFinished(readAll(service.startPolish(transcript, Style::magic()))); });
    };
    std::vector<double> shortTimes, longTimes;
    double whole = 0;
    for (auto _ : state) {
        // A window's relay takes a few hundred microseconds of processor time, so single rounds swing with every
        // wake-up: many rounds, and their median.
        for (int round = 0; round < 41; ++round) {
            shortTimes.push_back(measure(shortWindow));
            longTimes.push_back(measure(longWindow));
        }
        whole = wholeRun(growing(4, 12000));
    }
    const double a = parlane::bench::median(longTimes), b = parlane::bench::median(shortTimes);
    state.counters["us_per_snapshot_12k"] = a * 1e6;
    state.counters["us_per_snapshot_1k"] = b * 1e6;
    state.counters["whole_answer_ms"] = whole * 1e3;
    parlane::bench::printRatio("apple_snapshot_12k_vs_1k", a / b, "<=", 1.5,
                               fmt::format("{:.1f} us vs {:.1f} us per snapshot; 3000 snapshots to 12000 characters "
                                           "take {:.1f} ms of the relay",
                                           a * 1e6, b * 1e6, whole * 1e3));
}
BENCHMARK(BM_AppleSnapshotRelay)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
