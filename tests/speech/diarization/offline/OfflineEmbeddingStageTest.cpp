/*
 * Tests the offline embedding stage by pushing segmentation chunks through an AsyncStream into
 * OfflineEmbeddingExtractor. Each test checks the returned TimedEmbedding list against the FBANK
 * and PLDA call logs that OfflineStandIns records. The helpers build 589-frame chunks spanning 10
 * s, run the stage over a stream that is already finished, and keep only the PLDA batches not
 * flagged as zeros. The cases cover batch grouping and output order, how chunk offsets and frame
 * durations place windows on the audio, and the one-shot SegmentationOutput form. They also cover
 * the end-of-run log lines, failures and cancellation, and that alternating voices give two
 * separate embedding directions.
 */
#include "speech/common/AppLogCapture.h"
#include "speech/common/CancellationError.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/diarization/offline/OfflineEmbeddingExtractor.h"
#include "speech/recognizer/ArrayAudioSampleSource.h"

#include "OfflineStandIns.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace murmurik;
using murmurik::testing::cosine;
using murmurik::testing::OfflineStandIns;
using murmurik::testing::SyntheticVoices;
using murmurik::testing::Voice;
using murmurik::testing::voiceOnly;
using parlane::testing::errorText;
using parlane::testing::PldaRun;

namespace {

// One window is 589 frames, the frame count the segmentation processor reports for 10 s windows.
constexpr std::int64_t frames = 589;
// About 0.01698 s, so 589 frames span exactly 10 s; the tests compute start and end times from
// this value.
constexpr double frameDuration = 10.0 / frames;

// Only the embedding batch size differs from the defaults, so the tests can see how FBANK and PLDA
// calls are grouped.
OfflineDiarizerConfig configWithBatch(std::int64_t batch)
{
    auto config = OfflineDiarizerConfig::defaultConfig();
    config.setEmbeddingBatchSize(batch);
    return config;
}

// Speaker 0 active in every frame, the others silent.
std::vector<std::vector<float>> firstSpeakerOnly(std::int64_t n = frames)
{
    // Each row holds one frame's weights for the three speaker slots; n defaults to a full window.
    return std::vector<std::vector<float>>(static_cast<std::size_t>(n), {1.0f, 0.0f, 0.0f});
}

// The last argument is the frame duration, not the window length; a chunk's times are its offset
// plus frame index times this value.
SegmentationChunk chunk(std::int64_t index, double offset, std::vector<std::vector<float>> weights,
                        double duration = frameDuration)
{
    return {index, offset, duration, {}, std::move(weights)};
}

std::vector<TimedEmbedding> runStage(const OfflineEmbeddingExtractor& extractor, std::vector<float> audio,
                                     std::vector<SegmentationChunk> chunks)
{
    // Every chunk is yielded and the stream finished before extraction starts, so
    // extractEmbeddings reads a complete stream in one call.
    const ArrayAudioSampleSource source(std::move(audio));
    auto [stream, continuation] = AsyncStream<SegmentationChunk>::makeStream();
    for (auto& c : chunks)
        continuation.yield(std::move(c));
    continuation.finish();
    return extractor.extractEmbeddings(source, stream);
}

// Runs flagged as zeros are left out, so the returned sizes count only PLDA batches that carry
// real embeddings.
std::vector<std::int64_t> realBatches(const std::vector<PldaRun>& runs)
{
    std::vector<std::int64_t> rows;
    for (const auto& run : runs)
        if (!run.zeros)
            rows.push_back(run.rows);
    return rows;
}

} // namespace

// Speaker 0 holds frames 0 to 299 and speaker 1 holds frames 300 to 588. With batch size 2, the
// five windows give FBANK runs 1 (warm-up), 2, 2, 1. The ten embeddings give five PLDA batches of
// 2. Results come out window by window and, inside a window, slot by slot, so index i is chunk i/2
// and slot i%2.
TEST(OfflineEmbeddingStage, WindowsAndEmbeddingsGoOutInBatchesAndComeBackInOrder)
{
    // Five windows, two speakers each (speaker 2 silent): FBANK batches of 2, 2, 1 after the warm-up.
    const OfflineStandIns models;
    std::vector<SegmentationChunk> chunks;
    std::vector<std::vector<float>> twoSpeakers(frames, {1.0f, 0.0f, 0.0f});
    for (std::int64_t f = 300; f < frames; ++f)
        twoSpeakers[static_cast<std::size_t>(f)] = {0.0f, 1.0f, 0.0f};
    for (std::int64_t i = 0; i < 5; ++i)
        chunks.push_back(chunk(i, 5.0 * i, twoSpeakers));
    const auto results = runStage(models.extractor(configWithBatch(2)), voiceOnly(Voice::A, 30), chunks);
    EXPECT_EQ(models.fbank.batches->runs(), (std::vector<std::size_t>{1, 2, 2, 1}));
    EXPECT_EQ(realBatches(models.plda.log->runs()), (std::vector<std::int64_t>{2, 2, 2, 2, 2}));
    ASSERT_EQ(results.size(), 10u);
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].chunkIndex, static_cast<std::int64_t>(i / 2)) << i;
        EXPECT_EQ(results[i].speakerIndex, static_cast<std::int64_t>(i % 2)) << i;
        EXPECT_EQ(results[i].rho128.size(), 128u);
    }
    // Result 1 is chunk 0, slot 1. endFrame is the last active frame (588), inclusive.
    EXPECT_EQ(results[1].startFrame, 300);
    EXPECT_EQ(results[1].endFrame, frames - 1);
    // Start time is the chunk offset plus 300 frames, about 5.093 s.
    EXPECT_DOUBLE_EQ(results[1].startTime, 5.0 * 0 + frameDuration * 300);
    // Result 3 is chunk 1, slot 1. Its end time is one frame past endFrame: 5 s plus 589 frames
    // gives 15 s.
    EXPECT_DOUBLE_EQ(results[3].endTime, 5.0 + frameDuration * frames);
    // frameWeights keeps the whole window's frames, not just the active ones.
    EXPECT_EQ(results[0].frameWeights.size(), static_cast<std::size_t>(frames));

    // A PLDA batch of one runs after every embedding, before the next speaker is looked at.
    std::vector<std::size_t> pldaRunsAtEmbedding;
    // Declared before the models and assigned afterwards. The onCall closure captures it by
    // reference and only reads it once the run is under way.
    std::shared_ptr<parlane::testing::PldaLog> pldaLog;
    const OfflineStandIns single({}, {.onCall = [&] {
                                     pldaRunsAtEmbedding.push_back(realBatches(pldaLog->runs()).size());
                                 }});
    pldaLog = single.plda.log;
    const auto oneByOne =
        runStage(single.extractor(configWithBatch(1)), voiceOnly(Voice::A, 30), {chunks[0], chunks[1]});
    EXPECT_EQ(oneByOne.size(), 4u);
    // The warm-up call first, then embeddings 0 to 3, each after the PLDA batches of those before it.
    EXPECT_EQ(pldaRunsAtEmbedding, (std::vector<std::size_t>{0, 0, 1, 2, 3}));
    EXPECT_EQ(realBatches(single.plda.log->runs()), (std::vector<std::int64_t>{1, 1, 1, 1}));
}

// Audio is sampled at 16 kHz (160000 samples per 10 s). The chunks are kept in stream order, not
// sorted by index, and index 0 may appear twice.
TEST(OfflineEmbeddingStage, ChunksArePlacedDroppedAndPaddedByTheirRules)
{
    const OfflineStandIns models;
    const auto extractor = models.extractor();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 15 s of audio: voice A for 10 s, then voice B.
    const auto audio = SyntheticVoices::timeline({{Voice::A, 0, 10}, {Voice::B, 10, 15}}, 15);
    // Of the six chunks, three are kept: index 2, the NaN-offset chunk with index 0, and index 5.
    const auto results = runStage(extractor, audio,
                                  {
                                      chunk(0, 0.0, {}),                       // no rows: dropped, not counted
                                      chunk(1, 15.0, firstSpeakerOnly()),      // starts at the end: dropped
                                      chunk(2, -3.0, firstSpeakerOnly()),      // read from sample 0
                                      chunk(3, inf, firstSpeakerOnly(100)),    // placed at 30 s: past the end
                                      chunk(0, nan, firstSpeakerOnly(100), 0), // placed at 0 s, 0.1 s frames
                                      chunk(5, 10.0, firstSpeakerOnly()),      // the last 5 s, padded
                                  });
    // The warm-up, then three windows.
    EXPECT_EQ(models.fbank.batches->runs(), (std::vector<std::size_t>{1, 3}));
    // Read extents: 0 for the warm-up, a full 10 s window for chunk 2 and for the NaN chunk, and
    // 80000 samples (the 5 s left after 10 s) for chunk 5.
    EXPECT_EQ(models.fbank.inputExtents->runs(), (std::vector<std::int64_t>{0, 160000, 160000, 80000}));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].chunkIndex, 2);
    // The reported start keeps the negative offset, although the audio is read from sample 0.
    EXPECT_DOUBLE_EQ(results[0].startTime, -3.0);
    EXPECT_GT(cosine(results[0].embedding256, SyntheticVoices::embeddingOf({1, 0, 0})), 0.999);
    EXPECT_EQ(results[1].chunkIndex, 0);
    EXPECT_DOUBLE_EQ(results[1].startTime, 0.0);
    // A zero frame duration gives 0.1 s frames: 100 frames end at 10 s.
    EXPECT_DOUBLE_EQ(results[1].endTime, 10.0);
    EXPECT_EQ(results[1].frameWeights.size(), 100u);
    EXPECT_EQ(results[2].chunkIndex, 5);
    // Half of the padded window is voice B; the rest is silence.
    EXPECT_GT(cosine(results[2].embedding256, SyntheticVoices::embeddingOf({0, 1, 0})), 0.999);
}

// One-shot form: the extractor takes a SegmentationOutput, streams its chunks itself, and skips
// chunk 1, whose weights are empty. Only one offset is given, yet chunk 2 starts at 20 s here and
// chunk 1 at 10 s in the second run: each chunk index is 10 s apart.
TEST(OfflineEmbeddingStage, OneShotFormStreamsTheChunksOfASegmentation)
{
    const OfflineStandIns models;
    SegmentationOutput segmentation;
    segmentation.numChunks = 3;
    segmentation.numFrames = 293;
    segmentation.numSpeakers = 3;
    segmentation.frameDuration = 10.0 / 293;
    segmentation.speakerWeights = {firstSpeakerOnly(293), {}, firstSpeakerOnly(293)};
    segmentation.chunkOffsets = {0.0};
    const auto results = models.extractor().extractEmbeddings(voiceOnly(Voice::A, 40), segmentation);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].chunkIndex, 0);
    EXPECT_EQ(results[1].chunkIndex, 2);
    EXPECT_DOUBLE_EQ(results[1].startTime, 20.0);
    // 293 chunk frames reach the model stretched to 589; the embedding keeps the chunk's 293.
    EXPECT_EQ(results[1].frameWeights.size(), 293u);
    // The last embedding call gets 589 mask values, all ones, from chunk 2's 293 active frames.
    EXPECT_EQ(models.embedding.calls->runs().back(), std::vector<float>(589, 1.0f));

    segmentation.speakerWeights = {firstSpeakerOnly(293), firstSpeakerOnly(293)};
    segmentation.numChunks = 2;
    const auto second = models.extractor().extractEmbeddings(voiceOnly(Voice::A, 40), segmentation);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_DOUBLE_EQ(second[1].startTime, 10.0);
}

// The first block has no audio and no chunks: the result is empty, nothing goes to stderr, and
// only the "no valid speaker masks" line is logged. The second block has one chunk with speaker 0
// in all 589 frames.
TEST(OfflineEmbeddingStage, ReportsAtTheEnd)
{
    const OfflineStandIns models;
    {
        AppLogCapture capture;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(runStage(models.extractor(), {}, {}).empty());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(capture.withPrefix("Embedding extractor produced no valid speaker masks").size(), 1u);
        EXPECT_TRUE(capture.withPrefix("Embedding timings").empty());
    }
    AppLogCapture capture;
    ::testing::internal::CaptureStderr();
    const auto results = runStage(models.extractor(), voiceOnly(Voice::A, 10), {chunk(0, 0.0, firstSpeakerOnly())});
    const auto stderrText = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(results.size(), 1u);
    const auto masks = capture.withPrefix("Embedding masks generated: ");
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_EQ(masks[0].message,
              "Embedding masks generated: 1 (meanActiveFrames=589.00, fallbackMasks=0, emptyMasks=2)");
    const auto timing = capture.withPrefix("Embedding timings: ");
    ASSERT_EQ(timing.size(), 1u);
    // The timing line is both logged and written to stderr with a "[Profiling] " prefix.
    EXPECT_EQ(stderrText, "[Profiling] " + timing[0].message + "\n");
    // fbank=1 although FBANK ran twice, so the warm-up run is not counted here.
    EXPECT_NE(timing[0].message.find("batches(fbank=1, plda=1)"), std::string::npos);
}

// Each block runs a failing or cancelled case and checks that the run ends with the error and no
// partial results.
TEST(OfflineEmbeddingStage, FailuresEndTheRunWithNothingKept)
{
    const auto audio = voiceOnly(Voice::A, 20);
    {
        const OfflineStandIns models;
        AppLogCapture capture;
        const ArrayAudioSampleSource source(audio);
        auto [stream, continuation] = AsyncStream<SegmentationChunk>::makeStream();
        continuation.yield(chunk(0, 0.0, firstSpeakerOnly()));
        // The stream yields one chunk and then ends with an error. extractEmbeddings rethrows that
        // error with its own text, and the masks report is not logged.
        continuation.finish(std::make_exception_ptr(OfflineDiarizationError::processingFailed("segmentation broke")));
        EXPECT_EQ(errorText([&] { models.extractor().extractEmbeddings(source, stream); }),
                  "Processing failed: segmentation broke");
        EXPECT_TRUE(capture.withPrefix("Embedding").size() <= 1u) << "no report";
        EXPECT_TRUE(capture.withPrefix("Embedding masks").empty());
    }
    {
        // The transform reads every row it needs; one row for two is no usable output.
        const OfflineStandIns models({}, {}, {.rho = parlane::testing::SyntheticPldaModel::Rho::oneShort});
        EXPECT_EQ(errorText([&] {
                      runStage(models.extractor(configWithBatch(2)), audio,
                               {chunk(0, 0.0, firstSpeakerOnly()), chunk(1, 10.0, firstSpeakerOnly())});
                  }),
                  "Processing failed: PldaRho model did not produce rho output");
    }
    {
        // FBANK returns one output for a batch of two, and that mismatch ends the run.
        const OfflineStandIns models({.batchOneShort = true});
        EXPECT_EQ(errorText([&] {
                      runStage(models.extractor(configWithBatch(2)), audio,
                               {chunk(0, 0.0, firstSpeakerOnly()), chunk(1, 10.0, firstSpeakerOnly())});
                  }),
                  "Processing failed: FBANK batch produced 1 outputs for 2 inputs");
    }
    {
        const OfflineStandIns models;
        const ArrayAudioSampleSource source(audio);
        auto [stream, continuation] = AsyncStream<SegmentationChunk>::makeStream();
        continuation.yield(chunk(0, 0.0, firstSpeakerOnly()));
        continuation.finish();
        std::stop_source cancel;
        // Stop is requested before the call, so only the warm-up FBANK run happens before
        // CancellationError.
        cancel.request_stop();
        EXPECT_THROW(models.extractor().extractEmbeddings(source, stream, cancel.get_token()), CancellationError);
        EXPECT_EQ(models.fbank.batches->runs(), std::vector<std::size_t>{1}) << "the warm-up only";
    }
    {
        // The warm-up is the first FBANK call: its failure is logged and the run goes on.
        const OfflineStandIns models({.failOnBatch = 1});
        AppLogCapture capture;
        const auto results = runStage(models.extractor(), audio, {chunk(0, 0.0, firstSpeakerOnly())});
        EXPECT_EQ(results.size(), 1u);
        const auto lines = capture.withPrefix("Embedding warmup skipped due to error: ");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, "Embedding warmup skipped due to error: FBANK stand-in failed on purpose");
        // The warm-up failure is logged at debug level only.
        EXPECT_EQ(lines[0].level, AppLogger::Level::debug);
    }
}

// Each frame is labelled by the time at its midpoint, (f + 0.5) frames after the chunk offset;
// even 5-second turns are voice A. Offsets step by 5 s, so every window is half A and half B, and
// slot 0 is always A. Every slot-0 embedding must match the first A, every slot-1 embedding the
// first B, and the two must be nearly orthogonal.
TEST(OfflineEmbeddingStage, VoicesTakingTurnsGiveOneDirectionEach)
{
    // 30 s, voices A and B in 5-second turns; 10-second windows every 5 s, slot 0 = A, slot 1 = B.
    std::vector<SyntheticVoices::Turn> turns;
    for (int t = 0; t < 6; ++t)
        turns.push_back({t % 2 == 0 ? Voice::A : Voice::B, 5.0 * t, 5.0 * (t + 1)});
    const auto audio = SyntheticVoices::timeline(turns, 30);
    std::vector<SegmentationChunk> chunks;
    for (std::int64_t c = 0; c < 5; ++c) {
        std::vector<std::vector<float>> weights(frames);
        for (std::int64_t f = 0; f < frames; ++f) {
            const double time = 5.0 * c + (f + 0.5) * frameDuration;
            const bool a = static_cast<std::int64_t>(time / 5.0) % 2 == 0;
            weights[static_cast<std::size_t>(f)] = {a ? 1.0f : 0.0f, a ? 0.0f : 1.0f, 0.0f};
        }
        chunks.push_back(chunk(c, 5.0 * c, std::move(weights)));
    }
    const OfflineStandIns models;
    const auto results = runStage(models.extractor(), audio, chunks);
    ASSERT_EQ(results.size(), 10u);
    const auto& firstA = results[0].embedding256;
    const auto& firstB = results[1].embedding256;
    for (const auto& result : results) {
        const auto& same = result.speakerIndex == 0 ? firstA : firstB;
        EXPECT_GT(cosine(result.embedding256, same), 0.99) << result.chunkIndex << "/" << result.speakerIndex;
    }
    EXPECT_LT(std::abs(cosine(firstA, firstB)), 0.05);
}
