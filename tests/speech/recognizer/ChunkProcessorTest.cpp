#include "speech/common/AppLogCapture.h"
#include "speech/recognizer/ASRError.h"
#include "speech/recognizer/AsrManager.h"
#include "speech/recognizer/MLArrayCache.h"
#include "speech/recognizer/ChunkProcessor.h"
#include "support/speech/SyntheticRecognitionModels.h"

#include <gtest/gtest.h>

using namespace murmurik;
using parlane::testing::SyntheticRecognitionModels;

namespace {

struct LongRecognizer {
    SyntheticRecognitionModels models = SyntheticRecognitionModels::make();
    AsrManager manager{std::make_shared<MLArrayCache>()};
    LongRecognizer() { manager.initialize(models.asrModels()); }
};

std::vector<TokenTriple> run(std::initializer_list<std::pair<int, std::int64_t>> tokens, float confidence = 0.9f)
{
    std::vector<TokenTriple> triples;
    for (const auto& [token, timestamp] : tokens)
        triples.push_back({token, timestamp, confidence});
    return triples;
}

std::vector<int> ids(const std::vector<TokenTriple>& triples)
{
    std::vector<int> result;
    for (const auto& t : triples)
        result.push_back(t.token);
    return result;
}

} // namespace

TEST(ChunkProcessor, WindowsAndTheirFrameOffsets)
{
    LongRecognizer recognizer;
    // One token just past the start of the second window, in block 163.
    std::vector<int> blocks(188, 0);
    blocks[170] = 9;
    auto samples = SyntheticRecognitionModels::samplesForTokens(blocks);
    samples.resize(240001, 0.0f);
    const auto result = recognizer.manager.transcribe(std::span<const float>(samples), AudioSource::microphone);
    EXPECT_EQ(result.text, "w9");
    ASSERT_EQ(result.tokenTimings->size(), 1u);
    EXPECT_DOUBLE_EQ(result.tokenTimings->front().startTime, 170 * 0.08);
    EXPECT_DOUBLE_EQ(result.duration, 240001.0 / 16000);

    const auto windows = recognizer.models.preprocessorLog->runs();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].audioLength, 239840);
    EXPECT_EQ(windows[1].audioLength, 32161);
    EXPECT_EQ(windows[1].samples, 240000);

    ChunkProcessor processor(samples);
    EXPECT_EQ(processor.overlapSamples(), 32000);
    EXPECT_EQ(processor.strideSamples(), 207840);
    EXPECT_EQ(ChunkProcessor(samples, 16000, 100.0).overlapSamples(), 119920);
    EXPECT_EQ(ChunkProcessor(samples, 16000, 15.0).strideSamples(), 119920);
    EXPECT_THROW(ChunkProcessor(samples, 16000, std::nan("")), std::invalid_argument);

    std::vector<float> longer(480000, 0.0f);
    recognizer.models.tdt.decoderLog->clear();
    recognizer.manager.transcribe(std::span<const float>(longer), AudioSource::microphone);
    const auto more = recognizer.models.preprocessorLog->runs();
    ASSERT_EQ(more.size(), 5u);
    EXPECT_EQ(more[2].audioLength, 239840);
    EXPECT_EQ(more[3].audioLength, 239840);
    EXPECT_EQ(more[4].audioLength, 480000 - 415680);
    // Each window's first decoder run starts from a zeroed state with the blank; then the two primings.
    int freshStarts = 0;
    for (const auto& decoderRun : recognizer.models.tdt.decoderLog->runs())
        freshStarts += decoderRun.target == 8192 && decoderRun.hiddenIn == 0;
    EXPECT_EQ(freshStarts, 3);

    // Silence is blank on every frame: the first window reads its 188 frames, the second its 26 and, being
    // the last, the closing blank passes (5 in a row end them).
    const auto joints = recognizer.models.tdt.jointCalls->load();
    recognizer.manager.transcribe(std::span<const float>(std::vector<float>(240001, 0.0f)), AudioSource::microphone);
    EXPECT_EQ(recognizer.models.tdt.jointCalls->load() - joints, 188 + 26 + 5);
}

TEST(ChunkProcessor, FortySecondsComeOutOnceAcrossTheSeams)
{
    LongRecognizer recognizer;
    // A word every fifth block: 100 words over 40 s, some of them inside both overlaps.
    std::vector<int> blocks(500, 0);
    std::string expected;
    for (int w = 0; w < 100; ++w) {
        blocks[static_cast<std::size_t>(w * 5 + 2)] = 10 + w;
        expected += (w ? " w" : "w") + std::to_string(10 + w);
    }
    const auto samples = SyntheticRecognitionModels::samplesForTokens(blocks);
    ASSERT_EQ(samples.size(), 640000u);
    const auto result = recognizer.manager.transcribe(std::span<const float>(samples), AudioSource::microphone);
    EXPECT_EQ(result.text, expected);
    EXPECT_EQ(recognizer.models.preprocessorLog->runs().size(), 3u);
}

TEST(ChunkProcessor, MergingRuns)
{
    const std::vector<float> none;
    const ChunkProcessor processor(none);
    // Apart in time: joined as they are.
    EXPECT_EQ(processor.mergeChunks(run({{1, 10}, {2, 20}}), run({{3, 21}})), run({{1, 10}, {2, 20}, {3, 21}}));
    EXPECT_EQ(processor.mergeChunks({}, run({{3, 21}})), run({{3, 21}}));

    struct Case {
        const char* name;
        std::vector<TokenTriple> left, right;
        std::vector<int> merged;
    };
    const Case cases[] = {
        // One right candidate: cut at the midpoint (frame 100.5).
        {"midpoint", run({{1, 95}, {2, 100}, {3, 101}}), run({{3, 101}}), {1, 2, 3}},
        // Midpoint 100 holds a triple in both runs: kept once, from the left.
        {"on the midpoint in both", run({{7, 100}}), run({{6, 99}, {8, 100}}), {7}},
        // Midpoint 98 holds a triple of the right run only: kept once.
        {"on the midpoint on the right", run({{5, 90}, {6, 99}}), run({{8, 96}, {9, 98}}), {5, 9}},
        // Six left candidates, a contiguous run of three: used.
        {"contiguous three",
         run({{1, 100}, {2, 101}, {3, 102}, {4, 103}, {5, 104}, {6, 105}}, 0.5f),
         run({{1, 100}, {2, 101}, {3, 102}, {9, 103}, {9, 104}}),
         {1, 2, 3, 9, 9}},
        // A contiguous run of two is too short; the common subsequence 1, 2, 4 is used.
        {"common subsequence",
         run({{1, 100}, {2, 101}, {3, 102}, {4, 103}, {5, 104}, {6, 105}}),
         run({{1, 100}, {2, 101}, {8, 102}, {4, 103}, {9, 104}}),
         {1, 2, 3, 4, 9}},
        // Between two matches, gaps of two and two: the left one stays.
        {"equal gaps",
         run({{1, 100}, {7, 101}, {7, 102}, {4, 103}}),
         run({{1, 100}, {8, 101}, {8, 102}, {4, 103}}),
         {1, 7, 7, 4}},
        {"larger right gap",
         run({{1, 100}, {7, 101}, {4, 103}}),
         run({{1, 100}, {8, 101}, {8, 102}, {4, 103}}),
         {1, 8, 8, 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(processor.mergeChunks(c.left, c.right)), c.merged) << c.name;

    const auto merged = processor.mergeChunks(cases[3].left, cases[3].right);
    EXPECT_FLOAT_EQ(merged[0].confidence, 0.5f); // matched triples come from the left run
}

TEST(ChunkProcessor, MisalignedWindowListsFail)
{
    TdtHypothesis hypothesis;
    hypothesis.ySequence = {1, 2};
    hypothesis.tokenConfidences = {0.9f, 0.9f};
    try {
        ChunkProcessor::windowRun(hypothesis, 188);
        FAIL();
    } catch (const ASRError& error) {
        EXPECT_STREQ(error.what(), "ASR processing failed: Token, timestamp, and confidence arrays are misaligned");
    }
    EXPECT_TRUE(ChunkProcessor::windowRun(hypothesis, 0).empty());
}

TEST(AsrManager, TranscribeWithMetrics)
{
    LongRecognizer recognizer;
    const std::vector<float> samples(32000, 0.0f);
    auto now = std::chrono::steady_clock::time_point{};
    PerformanceMonitor monitor([&] { return now += std::chrono::milliseconds(250); });

    AppLogCapture capture;
    const auto [result, metrics] = recognizer.manager.transcribeWithMetrics(samples, &monitor);
    ASSERT_TRUE(metrics);
    EXPECT_DOUBLE_EQ(metrics->totalProcessingTime, 0.25);
    EXPECT_FLOAT_EQ(metrics->rtfx, 8.0f);
    EXPECT_EQ(capture.withPrefix("Transcription completed: Performance Metrics:\n- Preprocessor: 0.000s").size(), 1u);
    EXPECT_EQ(monitor.metrics().size(), 1u);

    EXPECT_FALSE(recognizer.manager.transcribeWithMetrics(samples, nullptr).second);
    capture.clear();
    const std::vector<float> tooShort(15999, 0.0f);
    EXPECT_THROW(recognizer.manager.transcribeWithMetrics(tooShort, &monitor), ASRError);
    EXPECT_EQ(monitor.metrics().size(), 1u);
    EXPECT_TRUE(capture.withPrefix("Transcription").empty());
}
