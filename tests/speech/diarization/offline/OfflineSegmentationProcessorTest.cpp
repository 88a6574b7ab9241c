/*
 * Tests OfflineSegmentationProcessor. It cuts a sample source into 10 s windows (160000 samples) 2
 * s apart (32000 samples), calls the model once as a warm-up, and then runs it in batches of up to
 * 32 windows. It decodes each frame's powerset log-scores into three speaker activities and logs
 * statistics, and it can hand each chunk to a handler as its batch is decoded. The window count is
 * the sample count divided by the step, rounded up: 960000 samples give 30, 32001 give 2, and
 * 1088001 give 35. CountingSource checks that overlapping windows read each sample only once, and
 * answerFirstBatch queues model answers behind the warm-up.
 */
#include "speech/common/AppLogCapture.h"
#include "speech/common/CancellationError.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/diarization/offline/OfflineSegmentationProcessor.h"
#include "speech/recognizer/ArrayAudioSampleSource.h"

#include "support/ErrorText.h"
#include "support/speech/diarization/SyntheticOfflineSegmentationModel.h"
#include "support/speech/diarization/SyntheticVoices.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <numeric>

using namespace murmurik;
using parlane::testing::errorText;
using parlane::testing::SyntheticOfflineSegmentationModel;
using parlane::testing::SyntheticVoices;
using parlane::testing::Voice;
using Layout = SyntheticOfflineSegmentationModel::Layout;

namespace {

const auto config = OfflineDiarizerConfig::defaultConfig();

// Counts how often each sample is read.
class CountingSource : public StreamingAudioSampleSource {
public:
    explicit CountingSource(std::vector<float> samples) : samples_(std::move(samples)), reads_(samples_.size(), 0) {}
    int64_t sampleCount() const override { return static_cast<int64_t>(samples_.size()); }
    void copySamples(float* destination, int64_t offset, int64_t count) const override
    {
        // A negative offset is clamped to 0 and indices past the end are skipped, so only samples
        // that exist are counted. copyRange does the copy itself.
        const auto from = std::max<int64_t>(offset, 0);
        for (int64_t i = 0; i < count && from + i < sampleCount(); ++i)
            ++reads_[static_cast<std::size_t>(from + i)];
        copyRange(samples_.data(), sampleCount(), destination, offset, count);
    }
    const std::vector<int>& reads() const { return reads_; }

private:
    std::vector<float> samples_;
    // Mutable because copySamples is const.
    mutable std::vector<int> reads_;
};

// Values cycle from 0.001 to 1.0 and are never zero, so counting zeros in a model input counts the
// padding.
std::vector<float> rising(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(i % 1000) / 1000.0f + 0.001f;
    return samples;
}

// Values are written in window, frame, class order into a flat index. All windows must have the
// same frame count and all frames the same class count, with at least one of each.
MLMultiArray scoreArray(const std::vector<std::vector<std::vector<float>>>& values,
                        MLMultiArrayDataType type = MLMultiArrayDataType::float32)
{
    const auto windows = static_cast<std::int64_t>(values.size());
    const auto frames = static_cast<std::int64_t>(values[0].size());
    const auto classes = static_cast<std::int64_t>(values[0][0].size());
    auto array = MLMultiArray::make({windows, frames, classes}, type);
    std::int64_t i = 0;
    for (const auto& window : values)
        for (const auto& frame : window)
            for (const float v : frame)
                array.setValue(i++, v);
    return array;
}

// One frame of probabilities as log-scores (0 probability as -200).
std::vector<float> logScores(std::vector<float> probabilities)
{
    for (auto& p : probabilities)
        p = p > 0 ? std::log(p) : -200.0f;
    return probabilities;
}

// The warm-up takes the first answer; the run's first batch the second.
void answerFirstBatch(const SyntheticOfflineSegmentationModel& model, MLMultiArray answer)
{
    // The warm-up answer is a zero-filled array shaped like one 589-frame, 7-class window.
    model.answerNext(MLMultiArray::make({1, 589, 7}, MLMultiArrayDataType::float32));
    model.answerNext(std::move(answer));
}

} // namespace

// Each block checks how the recording is cut into windows and grouped into model calls.
TEST(OfflineSegmentationProcessor, WindowsCoverTheRecordingInBatchesOf32)
{
    const OfflineSegmentationProcessor processor;
    const auto model = SyntheticOfflineSegmentationModel::make();
    {
        AppLogCapture capture;
        // With no samples, segment throws at once, without a log line or any model call, the
        // warm-up included.
        EXPECT_EQ(errorText([&] { processor.segment(ArrayAudioSampleSource({}), model.model, config); }),
                  "No speech detected in audio");
        EXPECT_TRUE(capture.records().empty());
        EXPECT_TRUE(model.inputs->runs().empty());
    }
    {
        const auto output = processor.segment(ArrayAudioSampleSource({0.5f}), model.model, config);
        EXPECT_EQ(output.numChunks, 1);
        const auto runs = model.inputs->runs();
        ASSERT_EQ(runs.size(), 2u); // the warm-up, then the window
        EXPECT_EQ(runs[1][0][0], 0.5f);
        // A single sample gives one window: the sample, then 159999 zeros of padding.
        EXPECT_EQ(std::count(runs[1][0].begin(), runs[1][0].end(), 0.0f), 159999);
        model.inputs->clear();
    }
    {
        // 60 s: 30 windows 2 s apart in one batch, each row exactly the audio it covers.
        const auto audio = rising(960000);
        const auto output = processor.segment(ArrayAudioSampleSource(audio), model.model, config);
        EXPECT_EQ(output.numChunks, 30);
        EXPECT_EQ(output.numFrames, 589);
        EXPECT_EQ(output.numSpeakers, 3);
        EXPECT_DOUBLE_EQ(output.frameDuration, 10.0 / 589);
        ASSERT_EQ(output.chunkOffsets.size(), 30u);
        for (std::size_t i = 0; i < 30; ++i)
            EXPECT_DOUBLE_EQ(output.chunkOffsets[i], 2.0 * static_cast<double>(i));
        const auto runs = model.inputs->runs();
        ASSERT_EQ(runs.size(), 2u);
        ASSERT_EQ(runs[1].size(), 30u);
        for (std::size_t w = 0; w < 30; ++w)
            for (std::size_t i = 0; i < 160000; i += 997)
                ASSERT_EQ(runs[1][w][i], w * 32000 + i < audio.size() ? audio[w * 32000 + i] : 0.0f) << w << "/" << i;
        // The last window starts at 58 s (928000), so 32000 real samples leave 128000 zeros.
        EXPECT_EQ(std::count(runs[1][29].begin(), runs[1][29].end(), 0.0f), 128000);
        model.inputs->clear();
    }
    {
        // 33 windows: a batch of 32 and one of 1; chunk indices run on.
        CountingSource source(rising(32000 * 33));
        std::vector<std::int64_t> indices;
        const OfflineSegmentationProcessor fresh;
        const auto output = fresh.segment(source, model.model, config, [&](const SegmentationChunk& chunk) {
            indices.push_back(chunk.chunkIndex);
            // Returning false lets delivery go on; the handler sees indices 0 to 32 in order
            // across both batches.
            return false;
        });
        std::vector<std::int64_t> expected(33);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(indices, expected);
        EXPECT_EQ(output.numChunks, 33);
        const auto runs = model.inputs->runs();
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs[1].size(), 32u);
        EXPECT_EQ(runs[2].size(), 1u);
        // The warm-up, the full batch and the one-window batch each have their pooled array.
        EXPECT_EQ(fresh.memoryOptimizer().pooledBufferCount(), 3u);
        // Asking for the one-window key again adds no buffer, and it returns the array that held
        // the last batch's input.
        const auto single = fresh.memoryOptimizer().getPooledBuffer("offline_segmentation_audio_1_160000",
                                                                    {1, 1, 160000}, MLMultiArrayDataType::float32);
        EXPECT_EQ(fresh.memoryOptimizer().pooledBufferCount(), 3u) << "the one-window batch used this key";
        EXPECT_EQ(single.value(0), runs[2][0][0]);
        // Overlapping windows still read each sample exactly once.
        EXPECT_TRUE(std::ranges::all_of(source.reads(), [](int reads) { return reads == 1; }));
        model.inputs->clear();
    }
    {
        // Windows that do not overlap are each read afresh.
        auto apart = config;
        // A step ratio of 1.0 makes the step a whole window, 10 s. 400000 samples (25 s) then give
        // ceil(2.5) = 3 windows.
        apart.setSegmentationStepRatio(1.0);
        CountingSource source(rising(400000));
        const auto output = processor.segment(source, model.model, apart);
        EXPECT_EQ(output.numChunks, 3);
        EXPECT_EQ(output.chunkOffsets, (std::vector<double>{0, 10, 20}));
        EXPECT_TRUE(std::ranges::all_of(source.reads(), [](int reads) { return reads == 1; }));
    }
}

// The fixture gives 2 windows of 40 frames × 7 classes, so 10 s over 40 frames gives 0.25 s
// frames. The same logits are decoded from float32, float64 and float16 outputs.
TEST(OfflineSegmentationProcessor, DecodingMatchesTheSciPyFixture)
{
    std::ifstream file(MURMURIK_OFFLINE_FIXTURES "/segmentation_fixture.json");
    const auto fixture = nlohmann::json::parse(file);
    const auto logits = fixture["logits"].get<std::vector<std::vector<std::vector<float>>>>();
    const auto model = SyntheticOfflineSegmentationModel::make();
    const OfflineSegmentationProcessor processor;
    for (const auto type : {MLMultiArrayDataType::float32, MLMultiArrayDataType::float64}) {
        answerFirstBatch(model, scoreArray(logits, type));
        // 32001 samples give exactly the two windows the fixture answers for.
        const auto output =
            processor.segment(ArrayAudioSampleSource(std::vector<float>(32001, 0.0f)), model.model, config);
        ASSERT_EQ(output.numChunks, 2);
        EXPECT_EQ(output.numFrames, 40);
        EXPECT_DOUBLE_EQ(output.frameDuration, 0.25);
        for (std::size_t w = 0; w < 2; ++w)
            for (std::size_t f = 0; f < 40; ++f)
                for (std::size_t c = 0; c < 7; ++c) {
                    EXPECT_NEAR(output.logProbs[w][f][c], fixture["logProbs"][w][f][c].get<double>(), 1e-5);
                    if (c < 3) {
                        EXPECT_NEAR(output.speakerWeights[w][f][c], fixture["activities"][w][f][c].get<double>(), 1e-6);
                    }
                }
    }
    // A float16 output decodes as its float32 twin.
    const auto half = scoreArray(logits, MLMultiArrayDataType::float16);
    // The twin holds the half-precision values copied into float32, so both runs must decode
    // identically.
    auto twin = MLMultiArray::make(half.shape(), MLMultiArrayDataType::float32);
    twin.copyElements(half);
    answerFirstBatch(model, half);
    const ArrayAudioSampleSource source(std::vector<float>(32001, 0.0f));
    const auto fromHalf = processor.segment(source, model.model, config);
    answerFirstBatch(model, twin);
    const auto fromTwin = processor.segment(source, model.model, config);
    EXPECT_EQ(fromHalf.logProbs, fromTwin.logProbs);
    EXPECT_EQ(fromHalf.speakerWeights, fromTwin.speakerWeights);
}

// A 1000-sample source gives one window, and each block queues the model's answer for it.
TEST(OfflineSegmentationProcessor, FramesDecodeToActivitiesAndStatistics)
{
    const auto model = SyntheticOfflineSegmentationModel::make();
    const OfflineSegmentationProcessor processor;
    const ArrayAudioSampleSource source(std::vector<float>(1000, 0.0f));
    {
        // P0 0.25 and P1 0.75; then classes 1 and 4 tied at the top.
        AppLogCapture capture;
        // Frame 0 has probabilities 0.25 (class 0) and 0.75 (class 1). Frame 1 has raw scores with
        // classes 1 and 4 tied at 2.
        answerFirstBatch(model, scoreArray({{logScores({0.25f, 0.75f, 0, 0, 0, 0, 0}), {-1, 2, -1, -1, 2, -1, -1}}}));
        const auto output = processor.segment(source, model.model, config);
        const auto& first = output.speakerWeights[0][0];
        EXPECT_NEAR(first[0], 0.75f, 1e-6);
        EXPECT_EQ(first[1], 0.0f);
        EXPECT_EQ(first[2], 0.0f);
        // Speaker 0 is in classes 1, 4 and 5.
        const auto probability = [&](std::size_t c) { return std::exp(output.logProbs[0][1][c]); };
        EXPECT_NEAR(output.speakerWeights[0][1][0], probability(1) + probability(4) + probability(5), 1e-6);
        const auto lines = capture.messages();
        const auto has = [&](const std::string& text) { return std::ranges::count(lines, text) == 1; };
        // Two frames over a 10 s window are 5 s each, so both speech frames give about 10.0 s.
        EXPECT_TRUE(has("Segmentation mask speech frames = 2 / 2 (ratio=1.000, speechSeconds≈10.0s)"));
        // The tie goes to class 1, whose probability is the second frame's winning one.
        const double tied = std::exp(output.logProbs[0][1][1]);
        EXPECT_TRUE(has(fmt::format("Winning speaker probability stats: count=2, avg={:.3f}, min={:.3f}, max=0.750",
                                    (0.75 + tied) / 2, tied)));
        EXPECT_TRUE(has("Winning probability distribution ≥0.500:1, ≥0.700:1, ≥0.800:0, ≥0.900:0, ≥0.950:0, "
                        "≥0.980:0, ≥0.990:0, ≥0.995:0, ≥0.999:0"));
        EXPECT_TRUE(has(fmt::format("Segmentation histogram: speechFrames=2 totalFrames=2 speechRatio=1.000 "
                                    "avgNonSpeechProb={:.3f}",
                                    (0.25 + probability(0)) / 2)));
        // Speaker 0 wins both frames; the other slots get none.
        EXPECT_TRUE(has("Chunk 0 speaker frame counts: [2, 0, 0]"));
    }
    {
        // Nine classes: reported, and the first eight still decide.
        AppLogCapture capture;
        // Class 7 holds all the probability, and it turns on all three speakers. The ninth class
        // is left out of the activities but kept in logProbs.
        answerFirstBatch(model, scoreArray({{logScores({0, 0, 0, 0, 0, 0, 0, 1, 0})}}));
        const auto output = processor.segment(source, model.model, config);
        const auto first = output.speakerWeights[0][0];
        EXPECT_EQ(std::vector<float>(first.begin(), first.end()), (std::vector<float>{1, 1, 1}));
        EXPECT_EQ(output.logProbs[0][0].size(), 9u);
        const auto errors = capture.withPrefix("Segmentation model returned 9 classes");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].message, "Segmentation model returned 9 classes but only 8 powerset entries available");
        EXPECT_EQ(errors[0].level, AppLogger::Level::error);
    }
    // An empty input gives negative infinity, the log of a zero sum.
    EXPECT_EQ(OfflineSegmentationProcessor::logSumExp({}), -std::numeric_limits<float>::infinity());
    const std::vector<float> p{0, 0.1f, 0.2f, 0.3f, 0.05f, 0.15f, 0.2f, 0};
    const auto activities =
        OfflineSegmentationProcessor::speakerActivities(p, OfflineSegmentationProcessor::membership());
    // Speaker 0's activity is the sum of classes 1, 4 and 5: 0.1 + 0.05 + 0.15.
    EXPECT_NEAR(activities[0], 0.1f + 0.05f + 0.15f, 1e-7);
}

TEST(OfflineSegmentationProcessor, OutputsAreFoundAndOddShapesRefused)
{
    // 34 steps plus one sample round up to 35 windows, a batch of 32 and one of 3.
    const std::vector<float> audio(32000 * 34 + 1, 0.0f); // 35 windows
    const ArrayAudioSampleSource source(audio);
    const OfflineSegmentationProcessor processor;
    {
        // The output is found under this name as well.
        const auto model = SyntheticOfflineSegmentationModel::make({.outputName = "log_probs"});
        EXPECT_EQ(processor.segment(ArrayAudioSampleSource({1.0f}), model.model, config).numChunks, 1);
    }
    {
        // The first batch answers for 2 of its 32 windows; the next batch's chunks follow on.
        const auto model = SyntheticOfflineSegmentationModel::make();
        answerFirstBatch(model, MLMultiArray::make({2, 100, 7}, MLMultiArrayDataType::float32));
        std::vector<std::pair<std::int64_t, double>> delivered;
        const auto output = processor.segment(source, model.model, config, [&](const SegmentationChunk& chunk) {
            delivered.emplace_back(chunk.chunkIndex, chunk.chunkOffsetSeconds);
            return false;
        });
        EXPECT_EQ(output.numChunks, 5);
        // Only 2 of the first batch's 32 windows are answered. Chunk indices go on from 2 for the
        // next batch, whose offsets start at window 32 (64 s), so indices count delivered chunks,
        // not windows.
        EXPECT_EQ(delivered, (std::vector<std::pair<std::int64_t, double>>{{0, 0}, {1, 2}, {2, 64}, {3, 66}, {4, 68}}));
    }
    {
        // A two-dimensional output is taken as a single window of 589 frames.
        const auto model = SyntheticOfflineSegmentationModel::make({.layout = Layout::twoDimensional});
        const auto output = processor.segment(ArrayAudioSampleSource({1.0f}), model.model, config);
        EXPECT_EQ(output.numChunks, 1);
        EXPECT_EQ(output.numFrames, 589);
    }
    const auto four = SyntheticOfflineSegmentationModel::make({.layout = Layout::fourDimensional});
    EXPECT_EQ(errorText([&] { processor.segment(source, four.model, config); }),
              "Processing failed: Unexpected segmentation output shape [1, 1, 589, 7]");
    const auto none = SyntheticOfflineSegmentationModel::make({.layout = Layout::noArray});
    EXPECT_EQ(errorText([&] { processor.segment(source, none.model, config); }),
              "Processing failed: Segmentation model missing expected multiarray output. Available: [\"a\"]");
    const auto shortOne = SyntheticOfflineSegmentationModel::make({.layout = Layout::oneWindowShort});
    // Each batch answers one window short, 31 of 32 and 2 of 3, giving 33 chunks.
    EXPECT_EQ(processor.segment(source, shortOne.model, config).numChunks, 31 + 2);
}

TEST(OfflineSegmentationProcessor, HandlerFailuresCancellationAndEndLines)
{
    // Each block covers one of handler results, model failure, cancellation and the end-of-run
    // lines.
    const std::vector<float> audio(32000 * 34 + 1, 0.0f); // 35 windows: batches of 32 and 3
    const ArrayAudioSampleSource source(audio);
    const OfflineSegmentationProcessor processor;
    const auto model = SyntheticOfflineSegmentationModel::make({.keepInputs = false});
    {
        int calls = 0;
        // Returning true stops delivery after the first chunk, but segmentation still runs all 35
        // windows.
        const auto output = processor.segment(source, model.model, config, [&](const SegmentationChunk&) {
            ++calls;
            return true;
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(output.numChunks, 35);
    }
    {
        // The warm-up is call 1, so the second batch is call 3.
        const auto failing = SyntheticOfflineSegmentationModel::make({.failOnCall = 3, .keepInputs = false});
        AppLogCapture capture;
        int delivered = 0;
        // The model's error comes out with its own text, after all 32 chunks of the first batch,
        // and no timing line is logged.
        EXPECT_EQ(errorText([&] {
                      processor.segment(source, failing.model, config, [&](const SegmentationChunk&) {
                          ++delivered;
                          return false;
                      });
                  }),
                  "Segmentation stand-in failed on purpose");
        EXPECT_EQ(delivered, 32);
        EXPECT_TRUE(capture.withPrefix("Segmentation timings").empty());
    }
    {
        std::stop_source cancel;
        cancel.request_stop();
        // A stop requested before the call throws before any work.
        EXPECT_THROW(processor.segment(source, model.model, config, {}, cancel.get_token()), CancellationError);
        // Cancelled during the first batch's delivery: stops after that batch.
        std::stop_source later;
        int delivered = 0;
        EXPECT_THROW(processor.segment(
                         source, model.model, config,
                         [&](const SegmentationChunk&) {
                             ++delivered;
                             later.request_stop();
                             return false;
                         },
                         later.get_token()),
                     CancellationError);
        // The stop is seen only after the first batch's 32 chunks are all delivered.
        EXPECT_EQ(delivered, 32);
    }
    {
        const auto failingWarmUp = SyntheticOfflineSegmentationModel::make({.failOnCall = 1, .keepInputs = false});
        AppLogCapture capture;
        ::testing::internal::CaptureStderr();
        // A failed warm-up is logged and the run still finishes.
        EXPECT_EQ(processor.segment(source, failingWarmUp.model, config).numChunks, 35);
        const auto stderrText = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(capture
                      .withPrefix("Segmentation warmup skipped due to error: Segmentation stand-in failed on purpose")
                      .size(),
                  1u);
        EXPECT_EQ(
            capture.withPrefix("Offline segmentation: chunkSize=160000, stepSize=32000, totalSamples=1088001").size(),
            1u);
        const auto timing = capture.withPrefix("Segmentation timings: windows=35 prepareTotal=");
        ASSERT_EQ(timing.size(), 1u);
        EXPECT_EQ(stderrText, "[Profiling] " + timing[0].message + "\n");
        // 35 windows × 589 frames = 20615 frames, none of them speech for silent audio.
        EXPECT_EQ(capture.withPrefix("Segmentation histogram: speechFrames=0 totalFrames=20615").size(), 1u);
    }
}

// Voice A plays from 0 to 4 s and voice B from 6 to 10 s, with silence between. Frames whose
// midpoint lies within two frames of 4, 6 or 10 s are skipped. Every other frame must have weight
// exactly 1 for the voice sounding and 0 otherwise.
TEST(OfflineSegmentationProcessor, TheToneStandInTellsVoicesApart)
{
    const auto audio = SyntheticVoices::timeline({{Voice::A, 0, 4}, {Voice::B, 6, 10}}, 10);
    const auto model = SyntheticOfflineSegmentationModel::make({.keepInputs = false});
    const auto output = OfflineSegmentationProcessor().segment(ArrayAudioSampleSource(audio), model.model, config);
    const auto& weights = output.speakerWeights[0];
    const double d = output.frameDuration;
    for (std::size_t f = 0; f < weights.size(); ++f) {
        const double t = (static_cast<double>(f) + 0.5) * d;
        if (std::abs(t - 4) < 2 * d || std::abs(t - 6) < 2 * d || std::abs(t - 10) < 2 * d)
            continue;
        EXPECT_EQ(weights[f][0], t < 4 ? 1.0f : 0.0f) << f;
        EXPECT_EQ(weights[f][1], t > 6 ? 1.0f : 0.0f) << f;
        EXPECT_EQ(weights[f][2], 0.0f) << f;
    }
}
