/*
 * Checks the labels AHCClustering gives for small hand-built embeddings and the messages it logs
 * when it clamps a threshold or the linkage fails. It also checks that on real data its labels
 * equal the reference labels stored as fixtures.
 */
#include "speech/common/AppLogCapture.h"
#include "speech/diarization/clustering/AHCClustering.h"

#include "diarization/DiarizationFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace murmurik;
using namespace murmurik::testing;

TEST(AHCClustering, Cases)
{
    AppLogCapture capture;
    const AHCClustering ahc;
    // a and b are orthogonal; c has cosine 0.6 with a, and {3, 0, 0} points the same way as a.
    const std::vector<double> a{1, 0, 0}, b{0, 2, 0}, c{0.6, 0.8, 0};
    struct Case {
        const char* what;
        std::vector<std::vector<double>> embeddings;
        double threshold;
        std::vector<int> labels;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Labels are numbered in order of first appearance, as the {b, a, b} case shows with 0, 1, 0.
    const Case cases[] = {
        {"none", {}, 0.6, {}},
        {"empty rows", {{}, {}}, 0.6, {0, 0}},
        {"one", {a}, 0.6, {0}},
        {"identical pair", {a, a}, 0.6, {0, 0}},
        {"orthogonal", {a, b}, 0.6, {0, 1}},
        {"orthogonal at -1", {a, b}, -1, {0, 0}},
        {"first appearance", {b, a, b}, 0.6, {0, 1, 0}},
        {"scaled copies coincide", {a, {3, 0, 0}, c}, 1.5, {0, 0, 1}},
        {"NaN threshold", {a, b, {-1, 0, 0}}, nan, {0, 0, 0}},
        // A zero row sits at the origin, at distance 1 from every unit row.
        {"zero row", {a, {0, 0, 0}, b}, 0.6, {0, 1, 2}},
        {"zero row within the cut", {a, {0, 0, 0}}, -1, {0, 0}},
        {"NaN row is a zero row", {a, {nan, 1, 0}}, -1, {0, 0}},
    };
    // Of all these cases only the threshold of 1.5 is logged; the NaN threshold merges all three
    // rows with no message.
    for (const auto& k : cases)
        EXPECT_EQ(ahc.cluster(k.embeddings, k.threshold), k.labels) << k.what;
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"Clustering threshold 1.5 outside cosine range; clamping to [-1, 1]"}));
    EXPECT_EQ(capture.records()[0].level, AppLogger::Level::debug);
    EXPECT_EQ(capture.records()[0].category, "OfflineAHC");

    capture.clear();
    const double inf = std::numeric_limits<double>::infinity();
    // An infinite coordinate makes the linkage fail with status 5; the failure is logged at error
    // level and every embedding gets its own label.
    EXPECT_EQ(ahc.cluster({a, {inf, 1, 0}, a}, 0.6), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"fastcluster failed with status 5"}));
    EXPECT_EQ(capture.records()[0].level, AppLogger::Level::error);

    // Rows of unequal length are refused without reading past a row.
    capture.clear();
    // Rows of 256 and 128 values give status 2 and the same fallback of one label per row.
    const std::vector<double> full(256, 0.1), half(128, 0.1);
    EXPECT_EQ(ahc.cluster({full, full, half}, 0.6), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"fastcluster failed with status 2"}));
}

TEST(AHCClustering, LabelsEqualAWalkOfSciPysTree)
{
    // Gives 300 embeddings of width 32, plus one row of 300 reference labels for each of the three
    // thresholds.
    const auto voices = asRows(readFloat64("ahc_voices_300x32.f64"), 32);
    const auto reference = asRows(readFloat64("ahc_voices_300x32_labels.f64"), 300);
    ASSERT_EQ(voices.size(), 300u);
    ASSERT_EQ(reference.size(), 3u);
    const AHCClustering ahc;
    const double thresholds[] = {0.3, 0.6, 0.9};
    for (std::size_t t = 0; t < 3; ++t) {
        const auto labels = ahc.cluster(voices, thresholds[t]);
        ASSERT_EQ(labels.size(), 300u);
        for (std::size_t i = 0; i < 300; ++i)
            ASSERT_EQ(labels[i], int(reference[t][i])) << "threshold " << thresholds[t] << " embedding " << i;
    }
}
