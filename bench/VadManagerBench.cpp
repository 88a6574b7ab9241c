// One hour of 16 kHz audio through the voice-activity manager with the stand-in model (input copies off). The
// stand-in's own time is set against the whole pass: the rest is the manager's own work (shaping, the pooled
// inputs, prediction plumbing, output reading).
#include "speech/diarization/vad/VadManager.h"
#include "support/speech/diarization/SyntheticVadModel.h"

#include <benchmark/benchmark.h>

#include "support/BenchReport.h"

#include <chrono>
#include <cstdio>

using namespace murmurik;
using parlane::testing::SyntheticVadModel;

static void BM_VadOneHour(benchmark::State& state)
{
    constexpr double hourSeconds = 3600;
    constexpr std::size_t hourSamples = static_cast<std::size_t>(hourSeconds) * VadManager::sampleRate;
    // Speech and silence in turns of a few chunks.
    std::vector<float> samples(hourSamples);
    for (std::size_t i = 0; i < hourSamples; ++i)
        samples[i] = (i / (VadManager::chunkSize * 5)) % 2 == 0 ? 0.9f : 0.05f;

    SyntheticVadModel standIn;
    standIn.setKeepInputs(false);
    VadManager manager({}, standIn.model());
    double wallSeconds = 0;
    std::size_t chunks = 0;
    const auto busyBefore = standIn.busyNanoseconds();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto results = manager.processAudio(samples);
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        chunks = results.size();
        benchmark::DoNotOptimize(results.data());
    }
    const double iterations = static_cast<double>(state.iterations());
    const double modelSeconds = static_cast<double>(standIn.busyNanoseconds() - busyBefore) * 1e-9 / iterations;
    const double passSeconds = wallSeconds / iterations;
    const double ownSeconds = passSeconds - modelSeconds;
    state.counters["chunks"] = static_cast<double>(chunks);
    state.counters["pass_rtf"] = passSeconds / hourSeconds;
    state.counters["own_rtf"] = ownSeconds / hourSeconds;
    state.counters["own_us_per_chunk"] = ownSeconds / static_cast<double>(chunks) * 1e6;
    state.counters["own_to_standin"] = ownSeconds / modelSeconds;
    const double ownRtf = ownSeconds / hourSeconds;
    // No peer does this work, so the line says the load it ran under.
    parlane::bench::printRatio("vad_own_rtf", ownRtf, "<=", 0.0001, "no peer; load " + parlane::bench::machineLoad());
}
BENCHMARK(BM_VadOneHour)->Unit(benchmark::kMillisecond)->Iterations(3);
