/*
 * Drives DiarizerManager end to end over synthetic voices, with scripted segmentation output and
 * an embedding model that records its inputs. The tests check chunk geometry, how slot activity
 * becomes timed segments, which frames enter the embedding masks, speaker identity across chunks
 * and calls, the initialize/cleanup lifecycle, and the errors raised for bad input. The fixture's
 * ready() initializes a fresh manager with both synthetic models. script() replaces the
 * segmentation output with a powerset class per frame over 589 frames, so each test can state
 * activity as frame spans. The models' recorded inputs are read back through runs().
 */
#include "speech/common/AppLogCapture.h"
#include "speech/common/DiarizerError.h"
#include "speech/diarization/online/DiarizerManager.h"

#include "support/speech/diarization/SyntheticEmbeddingModel.h"
#include "support/speech/diarization/SyntheticSegmentationModel.h"
#include "support/speech/diarization/SyntheticVoices.h"

#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace murmurik::testing {
namespace {

using parlane::testing::SyntheticEmbeddingModel;
using parlane::testing::SyntheticSegmentationModel;
using parlane::testing::SyntheticVoices;
using parlane::testing::Voice;
using Activity = std::vector<std::vector<float>>;

// Runs the work and returns the DiarizerError it throws. When nothing is thrown, the test is
// marked failed and a placeholder error is returned, so the caller's checks can still run.
template <class Work>
DiarizerError diarizerFailure(Work work)
{
    auto error = parlane::testing::caught<DiarizerError>(work);
    if (!error)
        ADD_FAILURE() << "no DiarizerError";
    return error.value_or(DiarizerError::embeddingExtractionFailed());
}

std::vector<float> startsOf(const std::vector<TimedSpeakerSegment>& segments)
{
    std::vector<float> starts;
    for (const auto& segment : segments)
        starts.push_back(segment.startTimeSeconds());
    return starts;
}

// Frames [from, to) of each slot set, in the powerset class of the set.
int classOfFrame(std::int64_t f, const std::vector<std::tuple<std::int64_t, std::int64_t, int>>& spans)
{
    // The first span that holds f decides its class; frames outside every span get class 0, where
    // no slot is active.
    for (const auto& [from, to, cls] : spans)
        if (f >= from && f < to)
            return cls;
    return 0;
}

class DiarizerManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<DiarizerManager> ready(DiarizerConfig config = {})
    {
        auto manager = std::make_unique<DiarizerManager>(config);
        // The 0.25 passed here is the compilation time that debug runs report as
        // modelCompilationSeconds.
        manager->initialize({segmentation.model(), embedding.model(), 0.25});
        return manager;
    }

    void script(const std::vector<std::tuple<std::int64_t, std::int64_t, int>>& spans)
    {
        segmentation.script(
            SyntheticSegmentationModel::classScores(589, [&](std::int64_t f) { return classOfFrame(f, spans); }));
    }

    SyntheticSegmentationModel segmentation;
    SyntheticEmbeddingModel embedding;
};

TEST_F(DiarizerManagerTest, ChunksOfWholeSecondsOnTheCallersTimeLine)
{
    const auto manager = ready();
    const auto audio = SyntheticVoices::timeline({{Voice::A, 0, 25}}, 25);
    // 25 s at 16000 Hz with a start offset of 100 s gives chunks at 100, 110 and 120, each with
    // one segment for the single voice. Without debugMode, no timings or speaker database come
    // back.
    const auto result = manager->performCompleteDiarization(audio, 16000, 100);

    EXPECT_EQ(startsOf(result.segments), (std::vector<float>{100, 110, 120}));
    EXPECT_FALSE(result.timings);
    EXPECT_FALSE(result.speakerDatabase);
    const auto runs = segmentation.runs()->runs();
    ASSERT_EQ(runs.size(), 3u);
    // The third chunk starts at sample 320000 and holds the last 5 s, or 80000 samples. Both
    // models must see it zero-padded to the full 160000-sample window.
    const std::vector<float> tail(audio.begin() + 320000, audio.end());
    const auto expectLastChunk = [&](const std::vector<float>& input) {
        ASSERT_EQ(input.size(), 160000u);
        EXPECT_EQ(std::vector<float>(input.begin(), input.begin() + 80000), tail);
        EXPECT_EQ(std::vector<float>(input.begin() + 80000, input.end()), std::vector<float>(80000, 0.0f));
    };
    expectLastChunk(runs[2].audio);
    expectLastChunk(embedding.runs()->runs().back().waveform);
}

TEST_F(DiarizerManagerTest, WholeSecondGeometry)
{
    struct Case {
        float duration;
        float overlap;
        double seconds;
        std::vector<float> starts;
    };
    // Chunk duration and overlap are rounded to whole seconds. 10.4 and 9.5 both become 10, giving
    // starts 0 and 10 over 20 s. An overlap of 0.5 becomes 1, so the step is 9 (0, 9, 18), while
    // 0.49 becomes 0 (0, 10, 20).
    const Case cases[] = {
        {10.4f, 0, 20, {0, 10}},      {9.5f, 0, 20, {0, 10}}, {10, 0.5f, 25, {0, 9, 18}},
        {10, 0.49f, 25, {0, 10, 20}}, {2, 3, 25, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.duration << " / " << c.overlap);
        DiarizerConfig config;
        config.chunkDuration = c.duration;
        config.chunkOverlap = c.overlap;
        const auto result =
            ready(config)->performCompleteDiarization(SyntheticVoices::timeline({{Voice::A, 0, c.seconds}}, c.seconds));
        EXPECT_EQ(startsOf(result.segments), c.starts);
    }
}

TEST_F(DiarizerManagerTest, SegmentsFollowTheSlotRuns)
{
    const auto manager = ready();
    const auto audio = SyntheticVoices::timeline({{Voice::A, 0, 10}}, 10);
    // Class 1 marks slot 0 alone in frames 10 to 79.
    script({{10, 80, 1}});
    const auto one = manager->performCompleteDiarization(audio).segments;
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].speakerId(), "1");
    // A time is the frame number × 0.016875 s: frame 10 starts at 0.16875 s, and the run ends
    // where frame 80 begins, at 1.35 s.
    EXPECT_EQ(one[0].startTimeSeconds(), 0.16875f);
    EXPECT_EQ(one[0].endTimeSeconds(), 1.35f);
    EXPECT_EQ(one[0].embedding().size(), 256u);

    // 59 frames last 59 × 0.016875 = 0.995625 s, just under the 1.0 s minSpeechDuration, so the
    // run is dropped. The 70-frame run above lasts 1.18125 s and is kept.
    script({{10, 69, 1}});
    EXPECT_TRUE(manager->performCompleteDiarization(audio).segments.empty());

    // A run to the last frame ends at the chunk's last frame end.
    script({{500, 589, 1}});
    // Offset 7 shifts the segment, and a run reaching the last frame ends at 7 + 589 × 0.016875.
    const auto last = manager->performCompleteDiarization(audio, 16000, 7).segments;
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].endTimeSeconds(), static_cast<float>(7 + 0.016875 * 589));
}

TEST_F(DiarizerManagerTest, ASlotAtExactlyTheMinimumGetsNoSpeaker)
{
    const auto manager = ready();
    // Ten active frames equal the default minActiveFramesCount of 10, and the manager registers no
    // speaker for them.
    script({{0, 10, 1}});
    EXPECT_TRUE(
        manager->performCompleteDiarization(SyntheticVoices::timeline({{Voice::A, 0, 10}}, 10)).segments.empty());
    EXPECT_EQ(manager->speakerManager().speakerCount(), 0);
}

TEST_F(DiarizerManagerTest, OverlappedFramesStayOutOfTheMasks)
{
    const auto manager = ready();
    // A alone in frames 0-99, both slots in 200-299, B alone in 400-499.
    script({{0, 100, 1}, {200, 300, 4}, {400, 500, 2}});
    const auto audio = SyntheticVoices::timeline({{Voice::A, 0, 100 * 0.016875}, {Voice::B, 400 * 0.016875, 10}}, 10);
    const auto segments = manager->performCompleteDiarization(audio).segments;

    const auto masks = embedding.runs()->runs();
    ASSERT_EQ(masks.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const auto& mask = masks[k].mask;
        // Each slot's mask holds only its 100 solo frames; the 100 overlapped frames are 0 in both
        // masks.
        EXPECT_EQ(std::count(mask.begin(), mask.end(), 1.0f), 100);
        EXPECT_EQ(std::count(mask.begin() + 200, mask.begin() + 300, 1.0f), 0);
    }
    std::vector<std::pair<std::string, float>> got;
    for (const auto& segment : segments)
        got.emplace_back(segment.speakerId(), segment.startTimeSeconds());
    const float f200 = static_cast<float>(0.016875 * 200);
    // Overlapped frames 200 to 299 still give a segment to each speaker, even though they stay out
    // of the masks.
    EXPECT_EQ(got,
              (std::vector<std::pair<std::string, float>>{
                  {"1", 0.0f}, {"1", f200}, {"2", f200}, {"2", static_cast<float>(0.016875 * 400)}}));
}

TEST_F(DiarizerManagerTest, ThresholdsAndQuality)
{
    const auto manager = ready();
    const auto frames = [](float first, float second) {
        Activity activity(589, std::vector<float>(3, 0.0f));
        for (std::size_t f = 0; f < 100; ++f)
            activity[f] = {first, second, 0};
        return activity;
    };
    // All three slots get the same all-ones embedding, and only slot 0 has an id, "a".
    const std::vector<std::vector<float>> embeddings(3, std::vector<float>(256, 1.0f));
    const std::vector<std::string> ids{"a", "", ""};
    const auto strong = frames(0.2f, 0.5f);
    // The two activity tables differ only in the second slot's value over frames 0 to 99: 0.5
    // yields one segment and 0.3 yields none.
    EXPECT_EQ(
        manager->createTimedSegments(strong, embeddings, ids, DiarizerManager::speakerActivities(strong), 0).size(),
        1u);
    const auto weak = frames(0.2f, 0.3f);
    EXPECT_TRUE(
        manager->createTimedSegments(weak, embeddings, ids, DiarizerManager::speakerActivities(weak), 0).empty());

    Activity twoRuns(589, std::vector<float>(3, 0.0f));
    for (std::size_t f = 0; f < 300; ++f)
        twoRuns[f][0] = (f < 100 || f >= 200) ? 1.0f : 0.0f;
    const auto totals = DiarizerManager::speakerActivities(twoRuns);
    // speakerActivities sums each slot's values over all frames; slot 0 is 1 in 200 frames.
    EXPECT_EQ(totals, (std::vector<float>{200, 0, 0}));
    // Slot 0's embedding norm sets the quality of both of its runs: a norm of 20 gives 2.0 and a
    // norm of 5 gives 1.0.
    for (const auto& [norm, quality] : {std::pair{20.0f, 2.0f}, std::pair{5.0f, 1.0f}}) {
        std::vector<std::vector<float>> scaled(3, std::vector<float>(256, 0.0f));
        scaled[0][0] = norm;
        const auto segments = manager->createTimedSegments(twoRuns, scaled, ids, totals, 0);
        ASSERT_EQ(segments.size(), 2u);
        EXPECT_EQ(segments[0].qualityScore(), quality);
        EXPECT_EQ(segments[1].qualityScore(), quality);
    }
}

struct Turn {
    std::string speaker;
    double start;
    double end;
};

void expectTurns(const std::vector<TimedSpeakerSegment>& segments, const std::vector<Turn>& turns)
{
    ASSERT_EQ(segments.size(), turns.size());
    for (std::size_t i = 0; i < turns.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(segments[i].speakerId(), turns[i].speaker);
        EXPECT_NEAR(segments[i].startTimeSeconds(), turns[i].start, 0.1);
        EXPECT_NEAR(segments[i].endTimeSeconds(), turns[i].end, 0.1);
    }
}

TEST_F(DiarizerManagerTest, VoicesKeepTheirSpeakersAcrossChunksAndCalls)
{
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        // With reversed set, every second segmentation call swaps its slots. The expected turns
        // are the same either way, so speaker ids do not follow slot position.
        segmentation.setReverseEverySecondCall(reversed);
        DiarizerConfig config;
        // debugMode makes the result carry timings and the speaker database.
        config.debugMode = true;
        const auto manager = ready(config);
        const auto audio = SyntheticVoices::timeline({{Voice::A, 0, 5},
                                                      {Voice::B, 5, 10},
                                                      {Voice::A, 10, 15},
                                                      {Voice::B, 15, 20},
                                                      {Voice::A, 20, 25},
                                                      {Voice::B, 25, 30}},
                                                     30);
        const auto result = manager->performCompleteDiarization(audio);
        expectTurns(result.segments,
                    {{"1", 0, 5}, {"2", 5, 10}, {"1", 10, 15}, {"2", 15, 20}, {"1", 20, 25}, {"2", 25, 30}});
        ASSERT_TRUE(result.speakerDatabase);
        EXPECT_EQ(result.speakerDatabase->size(), 2u);
        EXPECT_TRUE(result.speakerDatabase->contains("1"));
        EXPECT_TRUE(result.speakerDatabase->contains("2"));
        ASSERT_TRUE(result.timings);
        EXPECT_EQ(result.timings->modelCompilationSeconds(), 0.25);
        EXPECT_EQ(result.timings->audioLoadingSeconds(), 0);
        EXPECT_GT(result.timings->segmentationSeconds(), 0);
        EXPECT_GT(result.timings->embeddingExtractionSeconds(), 0);
        EXPECT_GE(result.timings->speakerClusteringSeconds(), 0);

        // A second call on the same manager, offset to 30 s, matches its voices to the speakers
        // learned in the first call.
        const auto again =
            manager->performCompleteDiarization(SyntheticVoices::timeline({{Voice::B, 0, 5}, {Voice::A, 5, 10}}, 10),
                                                16000, 30);
        expectTurns(again.segments, {{"2", 30, 35}, {"1", 35, 40}});
    }
}

TEST_F(DiarizerManagerTest, Lifecycle)
{
    DiarizerManager manager;
    const auto audio = SyntheticVoices::timeline({{Voice::A, 0, 10}}, 10);
    // Before initialize, a diarization call fails with the not-initialized message and no
    // segmentation model is held.
    const auto notReady = diarizerFailure([&] { manager.performCompleteDiarization(audio); });
    EXPECT_STREQ(notReady.what(), "Diarization system not initialized. Call initialize() first.");
    EXPECT_FALSE(manager.segmentationModel());

    AppLogCapture logs;
    manager.initialize({segmentation.model(), embedding.model(), 0.25});
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_TRUE(manager.segmentationModel());
    ASSERT_TRUE(manager.embeddingExtractor());
    manager.performCompleteDiarization(audio);
    manager.cleanup();
    std::vector<std::string> lines;
    for (const auto& record : logs.records())
        if (record.category == "Diarizer" || record.category == "EmbeddingExtractor")
            lines.push_back(record.message);
    // Only the Diarizer and EmbeddingExtractor categories are compared, in the order they were
    // logged from initialize through cleanup.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Initializing diarization system",
                                        "EmbeddingExtractor ready with ANE memory optimizer",
                                        "EmbeddingExtractor initialized with embedding model",
                                        "Diarization resources cleaned up"}));
    // After cleanup the manager is unavailable and calls fail again, yet the extractor object and
    // the learned speaker "1" remain.
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_TRUE(manager.embeddingExtractor());
    EXPECT_EQ(diarizerFailure([&] { manager.performCompleteDiarization(audio); }).kind(),
              DiarizerError::Kind::notInitialized);
    EXPECT_EQ(manager.speakerManager().speakerIds(), std::vector<std::string>{"1"});
}

TEST_F(DiarizerManagerTest, NoSamplesNoChunks)
{
    DiarizerConfig config;
    config.debugMode = true;
    config.chunkOverlap = 10; // a step of 0 matters only when there is audio
    // Empty audio returns before any validation, even with sample rate 0 and a zero step. Debug
    // timings show zero stage times but keep the 0.25 s compilation time.
    const auto result = ready(config)->performCompleteDiarization({}, 0);
    EXPECT_TRUE(result.segments.empty());
    ASSERT_TRUE(result.timings);
    EXPECT_EQ(result.timings->segmentationSeconds(), 0);
    EXPECT_EQ(result.timings->embeddingExtractionSeconds(), 0);
    EXPECT_EQ(result.timings->speakerClusteringSeconds(), 0);
    EXPECT_EQ(result.timings->modelCompilationSeconds(), 0.25);
    EXPECT_EQ(result.timings->audioLoadingSeconds(), 0);
    EXPECT_TRUE(result.speakerDatabase->empty());
    EXPECT_EQ(segmentation.calls(), 0);
}

TEST_F(DiarizerManagerTest, AFailingChunkEndsTheCallButTheDatabaseKeepsWhatItLearned)
{
    const auto manager = ready();
    // The first embedding run, for voice A in the first chunk, succeeds; later runs throw.
    embedding.failFromCall(1);
    const auto audio = SyntheticVoices::timeline({{Voice::A, 0, 10}, {Voice::B, 10, 20}}, 20);
    EXPECT_THROW(manager->performCompleteDiarization(audio), std::runtime_error);
    // The exception ends the call, yet speaker "1", registered from the first chunk, stays.
    EXPECT_EQ(manager->speakerManager().speakerIds(), std::vector<std::string>{"1"});
}

TEST_F(DiarizerManagerTest, AChunkWithoutFramesYieldsNothing)
{
    DiarizerConfig config;
    config.debugMode = true;
    const auto manager = ready(config);
    segmentation.script(MLMultiArray::make({1, 0, 7}, MLMultiArrayDataType::float32));
    const auto result = manager->performCompleteDiarization(SyntheticVoices::timeline({{Voice::A, 0, 20}}, 20));
    // Only the 10 s chunk yields a segment: the zero-frame output gives the first chunk nothing
    // and raises no error.
    EXPECT_EQ(startsOf(result.segments), std::vector<float>{10});
    EXPECT_GT(result.timings->segmentationSeconds(), 0);
}

TEST_F(DiarizerManagerTest, BadConfigurationsFailBeforeTheFirstChunk)
{
    const auto audio = SyntheticVoices::timeline({{Voice::A, 0, 10}}, 10);
    struct Case {
        float duration;
        float overlap;
        int rate;
        const char* text;
    };
    // Each case breaks a different check. A 10 s overlap on a 10 s chunk leaves a zero step. 2.4 s
    // rounds to 2 s, again a zero step. Rate 0 is rejected as invalid audio. 20 s at 16000 Hz is
    // 320000 samples, larger than the window. 0.4 s rounds to a 0 s chunk.
    const Case cases[] = {
        {10, 10, 16000, "Processing failed: Chunk step must be positive: chunkDuration 10 s, chunkOverlap 10 s"},
        {2, 2.4f, 16000, "Processing failed: Chunk step must be positive: chunkDuration 2 s, chunkOverlap 2 s"},
        {10, 0, 0, "Invalid audio data provided."},
        {20, 0, 16000, "Processing failed: Chunk size 320000 exceeds the 160000-sample segmentation window"},
        {0.4f, -1, 16000, "Processing failed: Chunk size must be positive: chunkDuration 0 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DiarizerConfig config;
        config.chunkDuration = c.duration;
        config.chunkOverlap = c.overlap;
        const auto manager = ready(config);
        EXPECT_STREQ(diarizerFailure([&] { manager->performCompleteDiarization(audio, c.rate); }).what(), c.text);
        // Validation fails before any speaker is registered and, as the check after the loop
        // shows, before any segmentation call.
        EXPECT_EQ(manager->speakerManager().speakerCount(), 0);
    }
    EXPECT_EQ(segmentation.calls(), 0);
}

} // namespace
} // namespace murmurik::testing
