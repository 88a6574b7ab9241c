// One hour of 16 kHz audio (277 windows) through the long-audio path with trivial
// synthetic models. The models time themselves; what is left of the wall time is the
// recognizer's own work (window copies, providers, decoding bookkeeping, merging and
// result building). The peak resident memory of the run is reported next to the size
// of the samples themselves.
#include "speech/recognizer/AsrManager.h"
#include "speech/recognizer/MLArrayCache.h"
#include "speech/recognizer/ChunkProcessor.h"
#include "support/speech/SyntheticRecognitionModels.h"

#include <benchmark/benchmark.h>

#include "support/BenchReport.h"

#include <fstream>
#include <string>

using namespace murmurik;
using parlane::testing::SyntheticRecognitionModels;

namespace {

// 57.6 million samples; at 1,280 samples per block this gives 45,000 blocks.
constexpr std::int64_t hourSamples = 16000LL * 3600;

// A word every fifth block.
std::vector<int> hourOfBlocks()
{
    std::vector<int> blocks(static_cast<std::size_t>(hourSamples / 1280), 0);
    // Blocks 2, 7, 12, … carry ids 10, 11, 12, …; the id cycles every 900 words, e.g. block 4,502
    // is id 10 again, giving 9,000 words in all.
    for (std::size_t i = 2; i < blocks.size(); i += 5)
        blocks[i] = 10 + static_cast<int>(i / 5 % 900);
    return blocks;
}

double statusKilobytes(const char* field)
{
    // statusKiB reports kibibytes; the caller divides by 1024 for MB.
    return double(parlane::bench::statusKiB(field));
}

using parlane::bench::resetPeakResident;

} // namespace

static void BM_AsrOneHourLongAudio(benchmark::State& state)
{
    auto models = SyntheticRecognitionModels::make();
    AsrManager manager{std::make_shared<MLArrayCache>()};
    manager.initialize(models.asrModels());
    const auto samples = SyntheticRecognitionModels::samplesForTokens(hourOfBlocks());

    double wallSeconds = 0;
    double peakAboveSamplesMB = 0;
    std::size_t words = 0;
    const auto busyBefore = models.tdt.busyNanoseconds->load();
    // The model counter and the preprocessor log both accumulate over the benchmark, so they are
    // read before the loop and only differences are reported.
    const auto windowsBefore = models.preprocessorLog->runs().size();
    for (auto _ : state) {
        // Resetting per iteration makes each VmHWM reading that iteration's own peak.
        resetPeakResident();
        const double before = statusKilobytes("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        const auto result = manager.transcribe(std::span<const float>(samples), AudioSource::microphone);
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The largest peak of the three iterations is kept, not the last.
        peakAboveSamplesMB = std::max(peakAboveSamplesMB, (statusKilobytes("VmHWM:") - before) / 1024);
        words = result.tokenTimings->size();
    }
    const double iterations = static_cast<double>(state.iterations());
    const double modelSeconds = static_cast<double>(models.tdt.busyNanoseconds->load() - busyBefore) * 1e-9;
    // Preprocessor runs per iteration, one per window.
    state.counters["windows"] = static_cast<double>(models.preprocessorLog->runs().size() - windowsBefore) / iterations;
    state.counters["words"] = static_cast<double>(words);
    state.counters["model_ms"] = modelSeconds / iterations * 1e3;
    state.counters["own_ms"] = (wallSeconds - modelSeconds) / iterations * 1e3;
    state.counters["own_to_model_ratio"] = (wallSeconds - modelSeconds) / modelSeconds;
    state.counters["samples_MB"] = static_cast<double>(samples.size() * sizeof(float)) / (1024 * 1024);
    state.counters["peak_above_samples_MB"] = peakAboveSamplesMB;
}
BENCHMARK(BM_AsrOneHourLongAudio)->Unit(benchmark::kMillisecond)->Iterations(3);

// Merging and result building alone, over the 277 window runs such an hour gives.
static void BM_AsrOneHourMergeAndResult(benchmark::State& state)
{
    auto models = SyntheticRecognitionModels::make();
    AsrManager manager{std::make_shared<MLArrayCache>()};
    manager.initialize(models.asrModels());
    const auto blocks = hourOfBlocks();
    const std::vector<float> none;
    // An empty sample vector is enough: the processor is used only for its stride and mergeChunks.
    const ChunkProcessor processor(none);
    std::vector<std::vector<TokenTriple>> runs;
    for (std::int64_t start = 0; start < hourSamples; start += processor.strideSamples()) {
        // first is the block the window starts on; windows start one stride apart.
        const std::int64_t first = start / 1280;
        // last marks the window that reaches the hour's end; the loop breaks after it.
        const bool last = start + ChunkProcessor::windowSamples >= hourSamples;
        // A window covers 187 blocks, clamped at the 45,000 the hour has.
        const std::int64_t end = std::min<std::int64_t>(std::ssize(blocks), first + 187);
        std::vector<TokenTriple> run;
        for (auto f = first; f < end; ++f)
            if (blocks[static_cast<std::size_t>(f)] != 0)
                run.push_back({blocks[static_cast<std::size_t>(f)], f, 0.9f});
        runs.push_back(std::move(run));
        if (last)
            break;
    }
    for (auto _ : state) {
        // The merge folds left: the accumulated result is merged with each next window in turn, so
        // later merges see a longer accumulated run.
        auto merged = runs.front();
        for (std::size_t i = 1; i < runs.size(); ++i)
            merged = processor.mergeChunks(merged, runs[i]);
        // buildResult takes tokens, timestamps and confidences as parallel vectors, so splitting
        // the merged triples is part of the timed work.
        std::vector<int> tokens;
        std::vector<std::int64_t> timestamps;
        std::vector<float> confidences;
        for (const auto& t : merged) {
            tokens.push_back(t.token);
            timestamps.push_back(t.timestamp);
            confidences.push_back(t.confidence);
        }
        benchmark::DoNotOptimize(
            manager.buildResult(tokens, timestamps, confidences, {}, hourSamples, std::chrono::steady_clock::now()));
    }
    // The window count comes from the runs built before the loop.
    state.counters["windows"] = static_cast<double>(runs.size());
}
BENCHMARK(BM_AsrOneHourMergeAndResult)->Unit(benchmark::kMillisecond);
