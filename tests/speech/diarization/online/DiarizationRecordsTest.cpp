/*
 * Checks the plain records of the online diarizer: the default DiarizerConfig values, the
 * PipelineTimings stage record with its two totals, its JSON form and round trip, its percentage
 * shares and bottleneck choice, and the identity and duration of TimedSpeakerSegment. Each test
 * builds a record directly and reads it back, so none of them needs a model or audio.
 */
#include "speech/common/DiarizerError.h"
#include "speech/diarization/online/DiarizerConfig.h"
#include "speech/diarization/online/PipelineTimings.h"
#include "speech/diarization/online/TimedSpeakerSegment.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace murmurik::testing {
namespace {

TEST(DiarizationRecordsTest, ConfigDefaults)
{
    const auto& c = DiarizerConfig::defaultConfig();
    EXPECT_EQ(c.clusteringThreshold, 0.7f);
    EXPECT_EQ(c.minSpeechDuration, 1.0f);
    EXPECT_EQ(c.minEmbeddingUpdateDuration, 2.0f);
    EXPECT_EQ(c.minSilenceGap, 0.5f);
    EXPECT_EQ(c.numClusters, -1);
    EXPECT_EQ(c.minActiveFramesCount, 10.0f);
    EXPECT_FALSE(c.debugMode);
    EXPECT_EQ(c.chunkDuration, 10.0f);
    EXPECT_EQ(c.chunkOverlap, 0.0f);
}

TEST(DiarizationRecordsTest, TimingsEncodeTheEightKeysInOrder)
{
    // The six arguments are the stage times, in the key order the JSON shows. 21 is the sum of all
    // six. Both totals are written after the stages, and whole numbers print as 1.0.
    const PipelineTimings timings(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(timings.totalInferenceSeconds(), 12);
    EXPECT_EQ(timings.totalProcessingSeconds(), 21);
    EXPECT_EQ(timings.toJson().dump(),
              R"({"modelCompilationSeconds":1.0,"audioLoadingSeconds":2.0,"segmentationSeconds":3.0,)"
              R"("embeddingExtractionSeconds":4.0,"speakerClusteringSeconds":5.0,"postProcessingSeconds":6.0,)"
              R"("totalInferenceSeconds":12.0,"totalProcessingSeconds":21.0})");
    EXPECT_EQ(PipelineTimings::fromJson(timings.toJson()), timings);
}

TEST(DiarizationRecordsTest, DecodingKeepsTheStoredTotalsAndNeedsEveryKey)
{
    auto json = nlohmann::json::parse(R"({"totalProcessingSeconds": 98, "modelCompilationSeconds": 1,
        "audioLoadingSeconds": 2, "segmentationSeconds": 3, "embeddingExtractionSeconds": 4,
        "speakerClusteringSeconds": 5, "postProcessingSeconds": 6, "totalInferenceSeconds": 99})");
    // The stored totals of 99 and 98 are kept as given even though the stages add to 21, so
    // decoding does not recompute them.
    const auto decoded = PipelineTimings::fromJson(json);
    EXPECT_EQ(decoded.totalInferenceSeconds(), 99);
    EXPECT_EQ(decoded.totalProcessingSeconds(), 98);
    EXPECT_EQ(decoded.toJson()["totalInferenceSeconds"], 99.0);
    EXPECT_EQ(decoded.toJson()["totalProcessingSeconds"], 98.0);

    // Removing a key, whether a stage or a total, makes decoding throw std::invalid_argument.
    for (const char* key : {"audioLoadingSeconds", "totalProcessingSeconds"}) {
        SCOPED_TRACE(key);
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW(PipelineTimings::fromJson(missing), std::invalid_argument);
    }
    auto text = json;
    // A number given as a string is rejected rather than converted.
    text["segmentationSeconds"] = "3";
    EXPECT_THROW(PipelineTimings::fromJson(text), std::invalid_argument);
}

TEST(DiarizationRecordsTest, PercentagesAndBottleneck)
{
    const PipelineTimings zero(0, 0, 0, 0, 0, 0);
    // A zero or NaN total leaves no shares, so the map is empty; bottleneckStage then falls back
    // to the first stage name.
    EXPECT_TRUE(zero.stagePercentages().empty());
    EXPECT_EQ(zero.bottleneckStage(), "Model Compilation");
    const PipelineTimings nan(std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 0, 0);
    EXPECT_TRUE(nan.stagePercentages().empty());

    const PipelineTimings tie(0, 0, 2, 2, 0, 0);
    // On a tie the stage earlier in key order wins, so Segmentation beats Embedding Extraction.
    EXPECT_EQ(tie.bottleneckStage(), "Segmentation");
    const auto shares = tie.stagePercentages();
    // Once the total is positive, all six stages appear, including those at 0 percent.
    ASSERT_EQ(shares.size(), 6u);
    EXPECT_EQ(shares.at("Segmentation"), 50);
    EXPECT_EQ(shares.at("Embedding Extraction"), 50);
    EXPECT_EQ(shares.at("Post Processing"), 0);
    EXPECT_EQ(PipelineTimings(1, 0, 0, 0, 0, 3).bottleneckStage(), "Post Processing");
}

TEST(DiarizationRecordsTest, SegmentsHaveTheirOwnIdentity)
{
    const TimedSpeakerSegment a("1", {0.5f}, 1.0f, 2.5f, 0.9f);
    const TimedSpeakerSegment b("1", {0.5f}, 1.0f, 2.5f, 0.9f);
    // Equal field values still give distinct non-nil ids; only a copy carries the same id.
    EXPECT_NE(a.id(), b.id());
    EXPECT_FALSE(a.id().isNil());
    const auto copy = a;
    EXPECT_EQ(copy.id(), a.id());
    // Duration is end minus start: 2.5 - 1.0 = 1.5.
    EXPECT_EQ(a.durationSeconds(), 1.5f);
    EXPECT_STREQ(DiarizerError::processingFailed("x").what(), "Processing failed: x");
}

} // namespace
} // namespace murmurik::testing
