/*
 * Tests OfflineReconstruction, which turns per-window speaker weights, per-window slot-to-cluster
 * labels and cluster centroids into TimedSpeakerSegment lists. The segmentation helper builds a
 * three-slot SegmentationOutput from windows of rows, and active() marks a frame range for chosen
 * slots. Cluster k comes out as speaker "S" followed by k + 1, with the centroid of k as the
 * segment embedding. The tests cover degenerate input, placing windows on one frame grid, choosing
 * clusters per frame from the speaker count and activity ranking, the merge, filter and database
 * helpers, and a full run over segmentation output.
 */
#include "speech/common/AppLogCapture.h"
#include "speech/diarization/offline/OfflineReconstruction.h"
#include "speech/diarization/offline/OfflineSegmentationProcessor.h"
#include "speech/recognizer/ArrayAudioSampleSource.h"

#include "support/speech/diarization/SyntheticOfflineSegmentationModel.h"
#include "support/speech/diarization/SyntheticVoices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace murmurik;
using parlane::testing::SyntheticOfflineSegmentationModel;
using parlane::testing::SyntheticVoices;
using parlane::testing::Voice;

namespace {

// Keeps every segment however short, and overlaps.
OfflineDiarizerConfig permissive()
{
    auto config = OfflineDiarizerConfig::defaultConfig();
    // Minimum gap 0 as well, so no two segments are joined across a gap.
    config.setMinSegmentDuration(0);
    config.setEmbeddingExcludeOverlap(false);
    config.setMinGapDuration(0);
    return config;
}

struct Window {
    double offset;
    std::vector<std::vector<float>> rows;
};

// A negative frames value takes the row count of the first window, or 0 with no windows.
// numSpeakers is always 3.
SegmentationOutput segmentation(const std::vector<Window>& windows, double d, std::int64_t frames = -1)
{
    SegmentationOutput out;
    out.numChunks = static_cast<std::int64_t>(windows.size());
    out.numFrames = frames >= 0 ? frames : static_cast<std::int64_t>(windows.empty() ? 0 : windows[0].rows.size());
    out.numSpeakers = 3;
    out.frameDuration = d;
    for (const auto& w : windows) {
        out.chunkOffsets.push_back(w.offset);
        out.speakerWeights.push_back(w.rows);
    }
    return out;
}

// Rows where speaker 0 is active over [from, to) of n frames.
std::vector<std::vector<float>> active(std::size_t n, std::size_t from, std::size_t to,
                                       std::vector<float> on = {1, 0, 0})
{
    std::vector<std::vector<float>> rows(n, std::vector<float>(3, 0.0f));
    for (std::size_t f = from; f < to && f < n; ++f)
        rows[f] = on;
    return rows;
}

// Flat copy of a segment's id, times and quality, for comparing.
struct Span {
    std::string id;
    float start, end, quality;
};

std::vector<Span> spans(const std::vector<TimedSpeakerSegment>& segments)
{
    std::vector<Span> out;
    for (const auto& s : segments)
        out.push_back({s.speakerId(), s.startTimeSeconds(), s.endTimeSeconds(), s.qualityScore()});
    return out;
}

// Cluster 0 gets centroid {1, 0} and cluster 1 gets {0, 1}; the tests label unused slots -2.
const std::vector<std::vector<double>> twoCentroids{{1, 0}, {0, 1}};

} // namespace

TEST(OfflineReconstruction, DegenerateInputGivesNothing)
{
    const OfflineReconstruction reconstruction(permissive());
    const std::vector<std::vector<int>> labels{{0, -2, -2}};
    // Each of these gives no segments: no windows, a frame count of 0, or a frame duration of 0.
    EXPECT_TRUE(reconstruction.reconstruct(segmentation({}, 0.1), labels, twoCentroids).empty());
    EXPECT_TRUE(
        reconstruction.reconstruct(segmentation({{0, active(10, 0, 10)}}, 0.1, 0), labels, twoCentroids).empty());
    EXPECT_TRUE(reconstruction.reconstruct(segmentation({{0, active(10, 0, 10)}}, 0.0), labels, twoCentroids).empty());
    // An infinite offset: that window is left out.
    const auto out = reconstruction.reconstruct(
        segmentation({{0, active(10, 0, 10)}, {std::numeric_limits<double>::infinity(), active(10, 0, 10)}}, 0.1),
        {{0, -2, -2}, {1, -2, -2}}, twoCentroids);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].speakerId(), "S1");
}

// Window offsets are converted to frames on one shared grid. Each test checks the resulting
// segment bounds.
TEST(OfflineReconstruction, WindowsLandOnOneGrid)
{
    const OfflineReconstruction reconstruction(permissive());
    // One 500-frame window of 0.02 s: 10 s; a second at 2.0 s reaches 12 s, its frame 0 on grid frame 100.
    auto out = reconstruction.reconstruct(segmentation({{0, active(500, 0, 500)}}, 0.02), {{0, -2, -2}}, twoCentroids);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].endTimeSeconds(), 10.0f);
    // (Grid frame 100 is covered twice; two slots of the second window keep its mean activity at 1.)
    out = reconstruction.reconstruct(segmentation({{0, active(500, 0, 0)}, {2.0, active(500, 0, 1, {1, 1, 0})}}, 0.02),
                                     {{0, -2, -2}, {1, 1, -2}}, twoCentroids);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].speakerId(), "S2");
    EXPECT_FLOAT_EQ(out[0].startTimeSeconds(), 2.0f);
    EXPECT_FLOAT_EQ(out[0].endTimeSeconds(), 2.02f);
    EXPECT_EQ(out[0].embedding(), (std::vector<float>{0, 1}));

    // Halfway positions go away from zero: 0.5 frames to frame 1.
    out = reconstruction.reconstruct(segmentation({{0.01, active(1, 0, 1)}}, 0.02), {{0, -2, -2}}, twoCentroids);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].startTimeSeconds(), 0.02f);

    // Frames 10 to 19 at 0.1 s: S1 from 1.0 to 2.0 s.
    out = reconstruction.reconstruct(segmentation({{0, active(30, 10, 20)}}, 0.1), {{0, -2, -2}}, twoCentroids);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].speakerId(), "S1");
    EXPECT_FLOAT_EQ(out[0].startTimeSeconds(), 1.0f);
    EXPECT_FLOAT_EQ(out[0].endTimeSeconds(), 2.0f);
}

// The quality score is the highest slot weight of the chosen cluster in the frame. The frame's
// summed activity, rounded, sets how many clusters are chosen.
TEST(OfflineReconstruction, ClustersPerFrameFollowCountsAndRanks)
{
    const OfflineReconstruction reconstruction(permissive());
    const std::vector<std::vector<double>> four{{1}, {2}, {3}, {4}};
    // Slots 0 and 1 both in cluster 3: it counts once, with 0.9; the frame's activity is still 1.3.
    auto out =
        reconstruction.reconstruct(segmentation({{0, active(1, 0, 1, {0.4f, 0.9f, 0})}}, 0.1), {{3, 3, -2}}, four);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].speakerId(), "S4");
    EXPECT_FLOAT_EQ(out[0].qualityScore(), 0.9f);

    // Equal sums, one speaker: the lower cluster.
    out = reconstruction.reconstruct(segmentation({{0, active(1, 0, 1, {0.5f, 0.5f, 0})}}, 0.1), {{1, 0, -2}}, four);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].speakerId(), "S1");

    // Two speakers but one active cluster: the lowest cluster with nothing joins, scoring 0.
    out = reconstruction.reconstruct(segmentation({{0, active(1, 0, 1, {1, 1, 0})}}, 0.1), {{2, 2, -2}}, four);
    ASSERT_EQ(spans(out).size(), 2u);
    // Sorted by id so the check does not rely on output order.
    std::ranges::sort(out, {}, &TimedSpeakerSegment::speakerId);
    EXPECT_EQ(out[0].speakerId(), "S1");
    EXPECT_EQ(out[0].qualityScore(), 0.0f);
    EXPECT_EQ(out[1].speakerId(), "S3");

    // Mean activity 1.5 and 2.5 count 2 speakers, 0.5 none (halves to even).
    const std::pair<std::vector<float>, std::string> counts[] = {
        {{0.5f, 0.5f, 0.5f}, "Speaker-count histogram 2:1"},
        {{1.0f, 1.0f, 0.5f}, "Speaker-count histogram 2:1"},
        {{0.5f, 0.0f, 0.0f}, "Speaker-count histogram 0:1"},
    };
    // Each run logs exactly one record, the histogram line, and each row makes one single-frame
    // window.
    for (const auto& [row, line] : counts) {
        AppLogCapture capture;
        reconstruction.reconstruct(segmentation({{0, {row}}}, 0.1), {{0, 1, 2}}, {{1}, {2}, {3}});
        ASSERT_EQ(capture.records().size(), 1u);
        EXPECT_EQ(capture.records()[0].message, line);
    }
}

// Default config throughout, so duration filtering applies here. keepAll at the end uses
// permissive().
TEST(OfflineReconstruction, MergeFilterTrimAndDatabase)
{
    const OfflineReconstruction reconstruction(OfflineDiarizerConfig::defaultConfig());
    const std::vector<float> e1{1, 0}, e2{0, 1};
    std::vector<TimedSpeakerSegment> segments{{"S2", e2, 4, 7, 0.9f},
                                              {"S1", e1, 0, 3, 0.6f},
                                              {"S3", e1, 8, 8.8f, 1.0f},
                                              {"S1", e1, 3.05f, 5, 0.3f}};
    // The two S1 pieces are 0.05 s apart, under the 0.1 s gap, and merge into 0 to 5 s. S2 and S3
    // stay as they are.
    const auto merged = OfflineReconstruction::mergeAdjacentSegments(segments, 0.1);
    // After filtering, the 0.8 s S3 segment is gone and the output is ordered by start time.
    const auto out = spans(reconstruction.applyDurationFilters(merged));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, "S1");
    EXPECT_FLOAT_EQ(out[0].start, 0);
    EXPECT_FLOAT_EQ(out[0].end, 5);
    // The length-weighted quality of 3 s at 0.6 and 1.95 s at 0.3.
    EXPECT_NEAR(out[0].quality, (3 * 0.6 + 1.95 * 0.3) / 4.95, 1e-5);
    EXPECT_EQ(out[1].id, "S2");
    // S2 lost its overlap with S1 (4 to 5 s), so it now starts at 5 s.
    EXPECT_FLOAT_EQ(out[1].start, 5);
    EXPECT_FLOAT_EQ(out[1].end, 7);
    // Trimming keeps 2 of S2's 3 seconds, and its quality is scaled by the same 2/3.
    EXPECT_NEAR(out[1].quality, 0.9 * 2 / 3, 1e-6);
    EXPECT_TRUE(OfflineReconstruction::mergeAdjacentSegments({}, 0.1).empty());

    // A speaker's database entry is the element-wise mean of its segments' embeddings: the mean of
    // {1, 0} and {0, 1} is {0.5, 0.5}.
    const auto database = OfflineReconstruction::buildSpeakerDatabase({{"S1", e1, 0, 1, 1}, {"S1", e2, 2, 3, 1}});
    EXPECT_EQ(database.at("S1"), (std::vector<float>{0.5f, 0.5f}));

    // No centroids: one cluster slot, label 0 still makes "S1", with an empty embedding.
    const OfflineReconstruction keepAll(permissive());
    const auto bare = keepAll.reconstruct(segmentation({{0, active(10, 0, 10)}}, 0.1), {{0, -2, -2}}, {});
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].speakerId(), "S1");
    EXPECT_TRUE(bare[0].embedding().empty());
}

// 40 s of 5-second turns, A then B, go through the segmentation processor with default settings.
// Every chunk maps slot 0 to cluster 0 and slot 1 to cluster 1, so eight alternating S1 and S2
// segments are expected within 0.1 s of the turn edges.
TEST(OfflineReconstruction, AlternatingVoicesThroughTheSegmentationStandIn)
{
    std::vector<SyntheticVoices::Turn> turns;
    for (int t = 0; t < 8; ++t)
        turns.push_back({t % 2 == 0 ? Voice::A : Voice::B, 5.0 * t, 5.0 * (t + 1)});
    const auto audio = SyntheticVoices::timeline(turns, 40);
    const auto model = SyntheticOfflineSegmentationModel::make({.keepInputs = false});
    const auto config = OfflineDiarizerConfig::defaultConfig();
    const auto output = OfflineSegmentationProcessor().segment(ArrayAudioSampleSource(audio), model.model, config);
    const std::vector<std::vector<int>> labels(static_cast<std::size_t>(output.numChunks), {0, 1, -2});
    const auto segments = OfflineReconstruction(config).reconstruct(output, labels, twoCentroids);
    ASSERT_EQ(segments.size(), 8u);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i].speakerId(), i % 2 == 0 ? "S1" : "S2") << i;
        EXPECT_NEAR(segments[i].startTimeSeconds(), 5.0 * static_cast<double>(i), 0.1) << i;
        EXPECT_NEAR(segments[i].endTimeSeconds(), 5.0 * static_cast<double>(i + 1), 0.1) << i;
    }
}
