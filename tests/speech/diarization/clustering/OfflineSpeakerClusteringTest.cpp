/*
 * Tests OSC::cluster end to end and pins the rules of its helper functions. Each case builds
 * embeddings with timed(), runs cluster through run() with the default configuration, the
 * SyntheticPldaModel model and a ψ of 128 ones, and then checks the centroids, the per-embedding
 * assignments, the chunk-by-slot speakerClusterMap and the log lines captured under
 * "OfflineDiarizer". The first test compares against numbers read from a fixture file. The others
 * cover NaN and infinite values, out-of-range chunk and slot indices, label and γ-weighted
 * centroid means, normalisation and tie-breaking in assignment.
 */
#include "speech/common/AppLogCapture.h"
#include "speech/diarization/clustering/OfflineSpeakerClustering.h"
#include "support/speech/diarization/SyntheticPldaModel.h"
#include "support/speech/diarization/SyntheticVoices.h"

#include "diarization/DiarizationFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace murmurik;
using namespace murmurik::testing;
using parlane::testing::SyntheticPldaModel;
namespace OSC = murmurik::OfflineSpeakerClustering;

namespace {

// Fills rho128 from SyntheticPldaModel::expectedRho of the same 256 values, so every embedding's
// rho agrees with the model run() passes to cluster. Chunk and slot are stored unchecked, which
// the out-of-range case below depends on.
TimedEmbedding timed(std::vector<float> values, std::int64_t chunk, std::int64_t slot)
{
    TimedEmbedding e;
    e.chunkIndex = chunk;
    e.speakerIndex = slot;
    e.embedding256 = std::move(values);
    e.rho128 = SyntheticPldaModel::expectedRho(e.embedding256);
    return e;
}

// A voice whose energy sits in a few even coordinates, as the stand-in PLDA model keeps it apart.
std::vector<float> voice(int which, float jitter = 0)
{
    // Sets coordinate 2·(which·16 + k) for k = 0..7, so voice 1 fills the even indices 32 to 46
    // and different voices touch disjoint coordinates. With jitter 0 every set coordinate is
    // exactly 1.
    std::vector<float> v(256, 0.0f);
    for (int k = 0; k < 8; ++k)
        v[std::size_t(2 * (which * 16 + k))] = 1.0f + jitter * float((k * 7 + which) % 5);
    return v;
}

SegmentationOutput segmentation(std::int64_t chunks, std::int64_t speakers)
{
    // Only numChunks and numSpeakers are set, and they size speakerClusterMap to numChunks rows of
    // numSpeakers entries.
    SegmentationOutput s;
    s.numChunks = chunks;
    s.numSpeakers = speakers;
    return s;
}

// make_unique constructs the capture before cluster is called, so the records logged during the
// call are kept in this object.
struct ClusteringRun {
    AppLogCapture capture;
    SpeakerClustering result;
    std::vector<std::string> lines() const
    {
        // Keeps only records whose category matches the logger name that run() creates.
        std::vector<std::string> all;
        for (const auto& r : capture.records())
            if (r.category == "OfflineDiarizer")
                all.push_back(r.message);
        return all;
    }
};

std::unique_ptr<ClusteringRun> run(const std::vector<TimedEmbedding>& embeddings, const SegmentationOutput& seg)
{
    auto r = std::make_unique<ClusteringRun>();
    const AppLogger logger("OfflineDiarizer");
    r->result = OSC::cluster(embeddings, seg, OfflineDiarizerConfig(), SyntheticPldaModel::make().model,
                             std::vector<double>(128, 1.0), logger);
    return r;
}

} // namespace

TEST(OfflineSpeakerClustering, AgreesWithNumPyTranscription)
{
    // Case 0 holds 60 flat rows of 256 values, their chunks and slots, the expected centroid
    // count, the centroids, the assignments and the flattened map.
    const auto reference = readReferenceCases("offline_clustering_reference.txt").at(0);
    const auto flat = reference.at("embeddings");
    std::vector<TimedEmbedding> embeddings;
    for (std::size_t i = 0; i < 60; ++i)
        embeddings.push_back(timed(std::vector<float>(flat.begin() + std::ptrdiff_t(i * 256),
                                                      flat.begin() + std::ptrdiff_t((i + 1) * 256)),
                                   std::int64_t(reference.at("chunks")[i]), std::int64_t(reference.at("slots")[i])));
    // A grid of 25 chunks by 3 slots; the expected map is read in row-major order as c·3 + s.
    const auto r = run(embeddings, segmentation(25, 3));
    const auto count = std::size_t(reference.at("num_centroids")[0]);
    ASSERT_EQ(r->result.centroids.size(), count);
    for (std::size_t k = 0; k < count; ++k)
        for (std::size_t d = 0; d < 256; ++d)
            ASSERT_NEAR(r->result.centroids[k][d], reference.at("centroids")[k * 256 + d], 1e-9) << k << " " << d;
    for (std::size_t i = 0; i < 60; ++i)
        EXPECT_EQ(r->result.assignments[i], int(reference.at("assignments")[i])) << i;
    ASSERT_EQ(r->result.speakerClusterMap.size(), 25u);
    for (std::size_t c = 0; c < 25; ++c)
        for (std::size_t s = 0; s < 3; ++s)
            EXPECT_EQ(r->result.speakerClusterMap[c][s], int(reference.at("map")[c * 3 + s])) << c << " " << s;
    const auto lines = r->lines();
    // Exactly two lines are expected. The second one contains a measured duration, so only its
    // prefix and the centroid-count phrase are compared.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Clustering will use 60/60 embeddings (NaN filtered)");
    EXPECT_EQ(lines[1].rfind("Clustering completed in ", 0), 0u);
    EXPECT_NE(lines[1].find("s with 3 centroids (assignment histogram: [0: "), std::string::npos) << lines[1];
}

TEST(OfflineSpeakerClustering, EdgeCases)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // One embedding: one centroid, assigned 0, mapped at its place only.
    auto r = run({timed(voice(0), 1, 2)}, segmentation(3, 3));
    EXPECT_EQ(r->result.centroids.size(), 1u);
    EXPECT_EQ(r->result.assignments, (std::vector<int>{0}));
    EXPECT_EQ(r->result.speakerClusterMap, (std::vector<std::vector<int>>{{-2, -2, -2}, {-2, -2, 0}, {-2, -2, -2}}));
    EXPECT_EQ(r->lines()[0], "Clustering will use 1/1 embeddings (NaN filtered)");

    // Every embedding with a NaN: all of them are clustered.
    auto withNan = voice(1);
    // The three embeddings are identical copies, so they share cluster 0, and the log still counts
    // all three.
    withNan[5] = nan;
    r = run({timed(withNan, 0, 0), timed(withNan, 0, 1), timed(withNan, 1, 0)}, segmentation(2, 2));
    EXPECT_EQ(r->lines()[0], "Clustering will use 3/3 embeddings (NaN filtered)");
    EXPECT_EQ(r->result.assignments, (std::vector<int>{0, 0, 0}));

    // One of three with an infinity: left out, scored NaN, assigned 0 and mapped.
    auto withInf = voice(2);
    withInf[7] = inf;
    // Voice 3 and the infinite row are both assigned 0, so the histogram gives cluster 0 two
    // members and cluster 1 one. Chunk 1 has nothing in slot 1, which therefore stays −2.
    r = run({timed(voice(3), 0, 0), timed(withInf, 0, 1), timed(voice(4), 1, 0)}, segmentation(2, 2));
    EXPECT_EQ(r->lines()[0], "Clustering will use 2/3 embeddings (NaN filtered)");
    EXPECT_EQ(r->result.centroids.size(), 2u);
    EXPECT_EQ(r->result.assignments, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(r->result.speakerClusterMap, (std::vector<std::vector<int>>{{0, 0}, {1, -2}}));
    // The text before " with " holds the measured time, so only the suffix is compared.
    EXPECT_EQ(r->lines()[1].substr(r->lines()[1].find(" with ")),
              " with 2 centroids (assignment histogram: [0: 2, 1: 1])");

    // Out-of-range chunk or slot: assigned, not mapped; a chunk without embeddings stays −2.
    r = run({timed(voice(0), -1, 0), timed(voice(0), 0, 3), timed(voice(0), 0, 1)}, segmentation(2, 3));
    EXPECT_EQ(r->result.assignments, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(r->result.speakerClusterMap, (std::vector<std::vector<int>>{{-2, 0, -2}, {-2, -2, -2}}));
}

TEST(OfflineSpeakerClustering, CentroidAndAssignmentRules)
{
    // Label means come out in ascending label order: label 2 averages {0,2} and {0,4} to {0,3},
    // then label 5 gives {1,0}. Two labels for three rows give an empty result.
    const OSC::Vectors e{{1, 0}, {0, 2}, {0, 4}};
    // Labels {5, 2, 2}: centroid 0 is the mean of the two labelled 2.
    EXPECT_EQ(OSC::centroidsFromLabels(e, {5, 2, 2}), (OSC::Vectors{{0, 3}, {1, 0}}));
    EXPECT_TRUE(OSC::centroidsFromLabels(e, {0, 1}).empty());
    // Every weight at or below 1e-7 (or NaN): the label means.
    const OSC::Vectors gamma{{1, 0}, {0, 1}, {0, 1}};
    // 1e-7 and NaN both count as inactive. In the next check both weights pass: speaker 0 has γ
    // column 0.5, 0, 0, giving {0.5,0}/0.5 = {1,0}, and speaker 1 has column 0.5, 1, 1 summing to
    // 2.5, giving ({0.5,0}+{0,2}+{0,4})/2.5.
    EXPECT_EQ(OSC::computeCentroids(e, gamma, {1e-7, std::nan("")}, {5, 2, 2}), (OSC::Vectors{{0, 3}, {1, 0}}));
    // γ-weighted means of the active speakers, ascending.
    EXPECT_EQ(OSC::computeCentroids(e, {{0.5, 0.5}, {0, 1}, {0, 1}}, {0.2, 0.8}, {0, 1, 1}),
              (OSC::Vectors{{1, 0}, {0.5 / 2.5, 6.0 / 2.5}}));
    // No embeddings give no centroids, whatever γ and the weights hold.
    EXPECT_TRUE(OSC::computeCentroids({}, gamma, {0.5, 0.5}, {}).empty());
    // (1+0+0)/3 and (0+2+4)/3 = 2 give a single centroid.
    EXPECT_EQ(OSC::meanCentroid(e), (OSC::Vectors{{1.0 / 3, 2}}));

    // {3,4} has norm 5, so the result is {0.6, 0.8}; the zero vector comes back unchanged.
    const auto unit = OSC::l2Normalized({3, 4});
    EXPECT_NEAR(unit[0], 0.6, 1e-15);
    EXPECT_NEAR(unit[1], 0.8, 1e-15);
    EXPECT_EQ(OSC::l2Normalized({0, 0}), (std::vector<double>{0, 0}));
    // A zero vector scores 0 everywhere and goes to 0; ties go to the lowest index.
    EXPECT_EQ(OSC::assignToCentroids({{0, 0}, {0, 1}, {1, 1}}, {{1, 0}, {0, 1}, {0, 3}}), (std::vector<int>{0, 1, 0}));
    // With no centroids every row gets 0; with no rows the result is empty.
    EXPECT_EQ(OSC::assignToCentroids({{0, 1}}, {}), (std::vector<int>{0}));
    EXPECT_TRUE(OSC::assignToCentroids({}, {{1}}).empty());
    // Lengths that differ score 0.
    EXPECT_EQ(OSC::assignToCentroids({{-1, 0}}, {{1, 0}, {1}}), (std::vector<int>{1}));
}

TEST(OfflineSpeakerClustering, TwoCleanVoicesStayTwo)
{
    // The stand-in embeddings of voices A and B (norm 10), their rho of norm about 14, ψ all ones.
    using parlane::testing::SyntheticVoices;
    // Even i puts weight share on the first component and the rest on the second; odd i puts share
    // on the second and the rest on the third. Entry i sits at chunk i/2, slot i%2, which fills 10
    // chunks by 2 slots, and the expected cluster is i%2.
    std::vector<TimedEmbedding> embeddings;
    for (int i = 0; i < 20; ++i) {
        const double share = 0.9 + 0.02 * double(i % 5);
        const std::array<double, 3> shares =
            i % 2 == 0 ? std::array{share, 1 - share, 0.0} : std::array{0.0, share, 1 - share};
        embeddings.push_back(timed(SyntheticVoices::embeddingOf(shares), i / 2, i % 2));
    }
    // Euclidean norm of the first embedding's rho128, which is expected within 1 of 14.
    const double norm = [&] {
        double q = 0;
        for (double v : embeddings[0].rho128)
            q += v * v;
        return std::sqrt(q);
    }();
    EXPECT_NEAR(norm, 14.0, 1.0);
    const auto r = run(embeddings, segmentation(10, 2));
    EXPECT_EQ(r->result.centroids.size(), 2u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(r->result.assignments[std::size_t(i)], i % 2) << i;
}
