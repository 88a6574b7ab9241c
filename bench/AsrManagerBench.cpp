// Batch recognition of 40 single 15-second windows with trivial synthetic models.
// The models time themselves, so what is left of the wall time is the recognizer's
// own work: the input copy, feature providers, decoding bookkeeping, result building.
#include "speech/recognizer/AsrManager.h"
#include "speech/recognizer/MLArrayCache.h"
#include "speech/recognizer/TdtDecoderV3.h"
#include "support/speech/SyntheticRecognitionModels.h"

#include <benchmark/benchmark.h>

#include <set>

using namespace murmurik;
using parlane::testing::SyntheticRecognitionModels;

// The synthetic models carry their own TDT busy-time counter and a preprocessor log, which the
// counters after the loop read.
static void BM_AsrFortySingleWindows(benchmark::State& state)
{
    auto models = SyntheticRecognitionModels::make();
    AsrManager manager{std::make_shared<MLArrayCache>()};
    manager.initialize(models.asrModels());
    // A token in every eighth block of the window.
    std::vector<int> blocks(187, 0);
    // Indices 1, 9, 17, … 185 get ids 101, 109, 117, …, so 24 of the 187 blocks carry a token; ids
    // repeat once i % 50 wraps, e.g. i = 57 gives 107 again.
    for (std::size_t i = 1; i < blocks.size(); i += 8)
        blocks[i] = 100 + static_cast<int>(i % 50);
    auto samples = SyntheticRecognitionModels::samplesForTokens(blocks);
    // Resizing to windowSamples pads with zeros or trims, so each call hands transcribe exactly
    // one window.
    samples.resize(AsrManager::windowSamples, 0.0f);

    constexpr int windows = 40;
    std::size_t tokens = 0;
    double wallSeconds = 0;
    // The TDT counter accumulates over the benchmark's life, so it is read before the loop and
    // subtracted after it, leaving only the time of the timed calls.
    const auto busyBefore = models.tdt.busyNanoseconds->load();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int w = 0; w < windows; ++w)
            tokens += manager.transcribe(std::span<const float>(samples), AudioSource::microphone).tokenTimings->size();
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Every counter below is per window: iterations times 40 calls.
    const double runs = static_cast<double>(state.iterations()) * windows;
    const double modelSeconds = static_cast<double>(models.tdt.busyNanoseconds->load() - busyBefore) * 1e-9;
    // Distinct storage addresses the preprocessor was fed over all runs; a count well below
    // windows shows input storage being reused between windows.
    std::set<const void*> inputArrays;
    for (const auto& run : models.preprocessorLog->runs())
        inputArrays.insert(run.storage);
    state.counters["tokens_per_window"] = static_cast<double>(tokens) / runs;
    state.counters["model_us_per_window"] = modelSeconds / runs * 1e6;
    state.counters["own_us_per_window"] = (wallSeconds - modelSeconds) / runs * 1e6;
    state.counters["own_to_model_ratio"] = (wallSeconds - modelSeconds) / modelSeconds;
    state.counters["distinct_input_arrays"] = static_cast<double>(inputArrays.size());
    state.counters["windows"] = runs;
}
BENCHMARK(BM_AsrFortySingleWindows)->Unit(benchmark::kMillisecond);

// The decoding part of the same windows alone (the TDT decoder's own loop), so that the
// recognizer's remaining share can be told apart from the decoder's.
static void BM_AsrFortyWindowsDecodingOnly(benchmark::State& state)
{
    auto models = SyntheticRecognitionModels::make();
    std::vector<int> blocks(187, 0);
    for (std::size_t i = 1; i < blocks.size(); i += 8)
        blocks[i] = 100 + static_cast<int>(i % 50);
    auto samples = SyntheticRecognitionModels::samplesForTokens(blocks);
    samples.resize(AsrManager::windowSamples, 0.0f);
    auto audio = MLMultiArray::make({1, AsrManager::windowSamples}, MLMultiArrayDataType::float32);
    std::copy(samples.begin(), samples.end(), audio.floatData());
    auto length = MLMultiArray::make({1}, MLMultiArrayDataType::int32);
    length.setValue(0, AsrManager::windowSamples);
    // Preprocessor and encoder run once, outside the loop, so the timed part holds only the
    // decoder and the TDT model calls it makes.
    const auto features = models.preprocessor.prediction(
        MLDictionaryFeatureProvider({{"audio_signal", audio}, {"audio_length", length}}));
    const auto encoded = models.encoder.prediction(*features);
    const auto encoder = encoded->multiArray("encoder");
    // The frame count comes from the encoder's length output, not from the sample count.
    const auto frames = static_cast<std::int64_t>(encoded->multiArray("encoder_length").value(0));

    const TdtDecoderV3 decoder(ASRConfig::defaultConfig());
    TdtDecoderState decoderState;
    constexpr int windows = 40;
    double wallSeconds = 0;
    const auto busyBefore = models.tdt.busyNanoseconds->load();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int w = 0; w < windows; ++w) {
            // Resetting before each window makes every decode start from empty state, as a lone
            // window would, instead of carrying the previous window's context.
            decoderState.reset();
            benchmark::DoNotOptimize(decoder.decodeWithTimings(encoder, frames, frames, models.tdt.decoder,
                                                               models.tdt.joint, decoderState, 0, false, 0));
        }
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double runs = static_cast<double>(state.iterations()) * windows;
    const double modelSeconds = static_cast<double>(models.tdt.busyNanoseconds->load() - busyBefore) * 1e-9;
    state.counters["model_us_per_window"] = modelSeconds / runs * 1e6;
    // Wall time less TDT model time is the decoder loop's own bookkeeping, to set against
    // own_us_per_window of the full recognizer.
    state.counters["decoder_own_us_per_window"] = (wallSeconds - modelSeconds) / runs * 1e6;
}
BENCHMARK(BM_AsrFortyWindowsDecodingOnly)->Unit(benchmark::kMillisecond);
