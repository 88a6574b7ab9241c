// Greedy TDT decoding of ten minutes of encoder frames (40 windows of 188 frames)
// with trivial synthetic networks. Set against the joint network's own prediction
// cost, the difference is what the decoder itself spends per frame.
#include "speech/recognizer/TdtDecoderV3.h"
#include "support/speech/SyntheticTdtModels.h"

#include <benchmark/benchmark.h>

using namespace murmurik;
using parlane::testing::JointAnswer;
using parlane::testing::SyntheticTdtModels;

namespace {

constexpr int decodedWindows = 40;
constexpr std::int64_t framesPerWindow = 188;

// A token every eighth frame, blanks between.
JointAnswer script(std::int64_t frame, int)
{
    if (frame % 8 == 0)
        return {static_cast<int>(100 + frame % 50), 0.9f, 1};
    return {8192, 0.95f, 1};
}

} // namespace

static void BM_TdtDecodeTenMinutes(benchmark::State& state)
{
    auto models = SyntheticTdtModels::make(script);
    // Argument 1: [1, 1024, T] as the encoder gives it; 0: [1, T, 1024], frames contiguous.
    const auto encoder = parlane::testing::makeEncoderOutput(framesPerWindow, state.range(0) == 1);
    const TdtDecoderV3 decoder(ASRConfig::defaultConfig());
    TdtDecoderState stream;
    std::size_t tokens = 0;
    for (auto _ : state) {
        stream.reset();
        for (int w = 0; w < decodedWindows; ++w) {
            const auto hypothesis =
                decoder.decodeWithTimings(encoder, framesPerWindow, framesPerWindow, models.decoder, models.joint,
                                          stream, 0, w == decodedWindows - 1, w * framesPerWindow);
            tokens += hypothesis.ySequence.size();
        }
    }
    const double joints = static_cast<double>(models.jointCalls->load());
    state.counters["joint_calls_per_run"] = joints / static_cast<double>(state.iterations());
    state.counters["decoder_calls_per_run"] =
        static_cast<double>(models.decoderCalls->load()) / static_cast<double>(state.iterations());
    state.counters["tokens_per_run"] = static_cast<double>(tokens) / static_cast<double>(state.iterations());
    state.counters["ns_per_joint_call"] =
        benchmark::Counter(joints * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TdtDecodeTenMinutes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The trivial joint network alone, called as the decoder calls it.
static void BM_TdtJointPredictionOnly(benchmark::State& state)
{
    auto models = SyntheticTdtModels::make(script);
    const auto encoderStep = MLMultiArray::make({1, 1024, 1}, MLMultiArrayDataType::float32);
    const auto decoderStep = MLMultiArray::make({1, 640, 1}, MLMultiArrayDataType::float32);
    const MLDictionaryFeatureProvider input({{"encoder_step", encoderStep}, {"decoder_step", decoderStep}});
    MLPredictionOptions options;
    options.setOutputBackings({{"token_id", MLMultiArray::make({1, 1, 1}, MLMultiArrayDataType::int32)},
                               {"token_prob", MLMultiArray::make({1, 1, 1}, MLMultiArrayDataType::float32)},
                               {"duration", MLMultiArray::make({1, 1, 1}, MLMultiArrayDataType::int32)}});
    for (auto _ : state)
        benchmark::DoNotOptimize(models.joint.prediction(input, options));
}
BENCHMARK(BM_TdtJointPredictionOnly);

// The trivial prediction network alone, with its state as input and output backing.
static void BM_TdtDecoderPredictionOnly(benchmark::State& state)
{
    auto models = SyntheticTdtModels::make(script);
    TdtDecoderState stream;
    const auto targets = MLMultiArray::make({1, 1}, MLMultiArrayDataType::int32);
    const auto length = MLMultiArray::make({1}, MLMultiArrayDataType::int32);
    MLPredictionOptions options;
    for (auto _ : state) {
        const MLDictionaryFeatureProvider input({{"targets", targets},
                                                 {"target_length", length},
                                                 {"h_in", stream.hiddenState},
                                                 {"c_in", stream.cellState}});
        options.setOutputBackings({{"h_out", stream.hiddenState}, {"c_out", stream.cellState}});
        benchmark::DoNotOptimize(models.decoder.prediction(input, options));
    }
}
BENCHMARK(BM_TdtDecoderPredictionOnly);
