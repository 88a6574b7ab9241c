// One hour of two synthetic voices through the online diarizer with the tone stand-ins (input copies off). The
// stand-ins' own time is set against the whole pass; the rest is the manager's own work: the chunk buffer,
// masks, waveform tiling, speaker assignment and segment extraction.
#include "speech/diarization/online/DiarizerManager.h"
#include "support/speech/diarization/SyntheticEmbeddingModel.h"
#include "support/speech/diarization/SyntheticSegmentationModel.h"
#include "support/speech/diarization/SyntheticVoices.h"

#include <benchmark/benchmark.h>

#include "support/BenchReport.h"

#include <chrono>
#include <cstdio>

using namespace murmurik;
using parlane::testing::SyntheticEmbeddingModel;
using parlane::testing::SyntheticSegmentationModel;
using parlane::testing::SyntheticVoices;
using parlane::testing::Voice;

static void BM_DiarizeOneHour(benchmark::State& state)
{
    constexpr double hourSeconds = 3600;
    // Turns of seven seconds, so that they cross chunk edges.
    std::vector<SyntheticVoices::Turn> turns;
    for (double start = 0; start < hourSeconds; start += 7)
        turns.push_back({static_cast<int>(start / 7) % 2 == 0 ? Voice::A : Voice::B, start, start + 7});
    const auto audio = SyntheticVoices::timeline(turns, hourSeconds);

    SyntheticSegmentationModel segmentation;
    SyntheticEmbeddingModel embedding;
    segmentation.setKeepInputs(false);
    embedding.setKeepInputs(false);
    DiarizerConfig config;
    config.debugMode = true;
    DiarizerManager manager(config);
    manager.initialize({segmentation.model(), embedding.model(), 0});

    double wallSeconds = 0;
    double assignmentSeconds = 0;
    std::size_t segments = 0;
    const auto busyBefore = segmentation.busyNanoseconds() + embedding.busyNanoseconds();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = manager.performCompleteDiarization(audio);
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        assignmentSeconds += result.timings->speakerClusteringSeconds();
        segments = result.segments.size();
    }
    const double iterations = static_cast<double>(state.iterations());
    const double chunks = hourSeconds / 10;
    const double standInSeconds =
        static_cast<double>(segmentation.busyNanoseconds() + embedding.busyNanoseconds() - busyBefore) * 1e-9 /
        iterations;
    const double passSeconds = wallSeconds / iterations;
    const double ownRtf = (passSeconds - standInSeconds) / hourSeconds;
    state.counters["segments"] = static_cast<double>(segments);
    state.counters["speakers"] = static_cast<double>(manager.speakerManager().speakerCount());
    state.counters["pass_rtf"] = passSeconds / hourSeconds;
    state.counters["own_rtf"] = ownRtf;
    state.counters["assignment_us_per_chunk"] = assignmentSeconds / iterations / chunks * 1e6;
    // No peer does this work, so the line says the load it ran under.
    parlane::bench::printRatio("diarizer_own_rtf", ownRtf, "<=", 0.001, "no peer; load " + parlane::bench::machineLoad());
}
BENCHMARK(BM_DiarizeOneHour)->Unit(benchmark::kMillisecond)->Iterations(2);
