/*
 * Tests VBxClustering::refine and the static runVariationalBayes. makeVBx builds an instance from
 * the default configuration with the iteration cap and tolerance replaced, plus a PLDATransform
 * over the SyntheticPldaModel model and a given ψ. The fixture test compares the ELBO trace, π and
 * γ with stored reference numbers for two cases. The small cases pin the smoothed warm start, how
 * labels are clamped and counted, what empty input returns, the fallback when ψ has the wrong
 * length, the log messages, and the errors raised for ragged rows or too many frames.
 */
#include "speech/common/AppLogCapture.h"
#include "speech/diarization/clustering/VBxClustering.h"
#include "speech/recognizer/ASRError.h"
#include "support/speech/diarization/SyntheticPldaModel.h"

#include "diarization/DiarizationFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace murmurik;
using namespace murmurik::testing;
using parlane::testing::SyntheticPldaModel;

namespace {

// The defaults of 20 iterations and 1e-4 match the default configuration checked in the
// configuration tests.
VBxClustering makeVBx(std::vector<double> psi, std::int64_t cap = 20, double tolerance = 1e-4)
{
    OfflineDiarizerConfig config;
    config.vbx.maxIterations = cap;
    config.vbx.convergenceTolerance = tolerance;
    return VBxClustering{config, PLDATransform(SyntheticPldaModel::make().model, std::move(psi))};
}

void expectRelative(double actual, double expected, double tolerance, const std::string& what)
{
    // The allowed error is relative to the expected value. The 1e-300 floor keeps the bound above
    // zero when the expected value is 0.
    EXPECT_LE(std::fabs(actual - expected), tolerance * std::max(std::fabs(expected), 1e-300)) << what;
}

} // namespace

TEST(VBxClustering, AgreesWithNumPyTranscription)
{
    const auto cases = readReferenceCases("vbx_reference.txt");
    ASSERT_EQ(cases.size(), 2u);
    for (const auto& c : cases) {
        const auto cap = std::int64_t(c.at("cap")[0]);
        SCOPED_TRACE("cap " + std::to_string(cap));
        // Each case holds 40 feature rows of 128 values, stored flat.
        const auto features = asRows(c.at("features"), 128);
        ASSERT_EQ(features.size(), 40u);
        std::vector<int> labels(c.at("labels").begin(), c.at("labels").end());
        // ψ, the cap and the tolerance are all read from the case, so the two cases can stop for
        // different reasons.
        const auto vbx = makeVBx(c.at("psi"), cap, c.at("tolerance")[0]);
        const auto output = vbx.refine(features, labels);
        ASSERT_EQ(output.numClusters, 3);
        ASSERT_EQ(output.elbos.size(), c.at("elbos").size());
        for (std::size_t i = 0; i < output.elbos.size(); ++i)
            expectRelative(output.elbos[i], c.at("elbos")[i], 1e-9, "elbo " + std::to_string(i));
        for (std::size_t s = 0; s < 3; ++s)
            expectRelative(output.pi[s], c.at("pi")[s], 1e-9, "pi");
        const auto& gamma = c.at("gamma");
        for (std::size_t t = 0; t < 40; ++t)
            for (std::size_t s = 0; s < 3; ++s)
                EXPECT_NEAR(output.gamma[t][s], gamma[t * 3 + s], 1e-9 * std::max(gamma[t * 3 + s], 1e-3))
                    << t << " " << s;
        // refine leaves centroids empty and returns one row of hard clusters covering all 40
        // frames.
        EXPECT_TRUE(output.centroids.empty());
        ASSERT_EQ(output.hardClusters.size(), 1u);
        EXPECT_EQ(output.hardClusters[0].size(), 40u);
    }
    // The second case stops at its first change below the tolerance, before the cap.
    EXPECT_LT(cases[1].at("elbos").size(), 20u);
    EXPECT_EQ(cases[0].at("elbos").size(), 3u);
}

TEST(VBxClustering, SmallExactCases)
{
    // Capturing starts before any refine call, so the warm-start histogram message is recorded.
    AppLogCapture capture;
    const std::vector<std::vector<double>> two{{1.0, 0.0}, {0.0, 1.0}};
    // Cap 0 by a direct call: the smoothed warm start, uniform weights, no ELBO.
    const auto smoothed = VBxClustering::runVariationalBayes(two, 2, 2, {1, 1}, {1, 0, 0, 1}, 2, 0, 1e-4, 0.07, 0.8);
    const double e7 = std::exp(7.0);
    EXPECT_NEAR(smoothed.gamma[0], e7 / (e7 + 1), 1e-15);
    EXPECT_NEAR(smoothed.gamma[1], 1 / (e7 + 1), 1e-15);
    EXPECT_NEAR(smoothed.gamma[0], 0.999089, 1e-6);
    // π stays uniform because no iteration updates it.
    EXPECT_EQ(smoothed.pi, (std::vector<double>{0.5, 0.5}));
    EXPECT_TRUE(smoothed.elbos.empty());

    // Cap 1: one ELBO.
    EXPECT_EQ(VBxClustering::runVariationalBayes(two, 2, 2, {1, 1}, {1, 0, 0, 1}, 2, 1, 1e-4, 0.07, 0.8).elbos.size(),
              1u);

    const std::vector<std::vector<double>> three{{1, 2}, {3, 4}, {5, 6}};
    // All three labels are 4. The log shows label 4 with three members, yet the output has one
    // cluster, π {1}, γ of 1 everywhere and hard cluster 0.
    auto output = makeVBx({1, 1}).refine(three, {4, 4, 4});
    EXPECT_EQ(output.numClusters, 1);
    EXPECT_EQ(output.pi, (std::vector<double>{1.0}));
    for (const auto& row : output.gamma)
        EXPECT_EQ(row, (std::vector<double>{1.0}));
    EXPECT_EQ(output.hardClusters[0], (std::vector<std::int64_t>{0, 0, 0}));
    EXPECT_FALSE(output.elbos.empty());
    EXPECT_TRUE(std::find(capture.messages().begin(), capture.messages().end(),
                          "VBx warm start clusters: 1 histogram: [4: 3]") != capture.messages().end());

    // Empty labels still give one cluster.
    EXPECT_EQ(makeVBx({1, 1}).refine(three, {}).numClusters, 1);

    // Labels are clamped into [0, S − 1], not renumbered; a negative one goes to column 0.
    capture.clear();
    // With a cap of 0 the hard clusters are the clamped warm start. For {2, 7} with two speakers
    // both labels clamp to 1, and for {−3, 1} the −3 goes to 0.
    const auto vbx = makeVBx({1, 1}, 0);
    output = vbx.refine(two, {2, 7});
    EXPECT_EQ(output.numClusters, 2);
    EXPECT_EQ(output.hardClusters[0], (std::vector<std::int64_t>{1, 1}));
    output = vbx.refine(two, {-3, 1});
    EXPECT_EQ(output.hardClusters[0], (std::vector<std::int64_t>{0, 1}));
    // Labels past the last feature are ignored, also when counting speakers.
    output = vbx.refine(two, {0, 1, 5});
    EXPECT_EQ(output.numClusters, 2);

    capture.clear();
    // An empty row list returns a default VBxOutput and logs nothing. Rows that are present but
    // empty also return the default, with one message.
    EXPECT_EQ(makeVBx({1, 1}).refine({}, {0}), VBxOutput{});
    EXPECT_TRUE(capture.records().empty());
    EXPECT_EQ(makeVBx({1, 1}).refine({{}, {}}, {0, 1}), VBxOutput{});
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"VBx received empty feature vectors"}));

    capture.clear();
    const std::vector<std::vector<double>> wide(2, std::vector<double>(128, 0.5));
    // ψ has 127 entries against 128-wide rows. The ELBOs then equal those of a run with ψ of all
    // ones, which shows what the identity fallback amounts to. Labels {0,0} make a single cluster,
    // hence "count: 1".
    output = makeVBx(std::vector<double>(127, 2.0)).refine(wide, {0, 0});
    EXPECT_EQ(capture.messages().front(),
              "PLDA psi dimension (127) mismatches rho dimension (128); falling back to identity");
    EXPECT_EQ(capture.records().front().level, AppLogger::Level::warning);
    const auto identity = makeVBx(std::vector<double>(128, 1.0)).refine(wide, {0, 0});
    EXPECT_EQ(output.elbos, identity.elbos);
    EXPECT_EQ(capture.messages().back().rfind("VBx mixture weights – min: 1.0, max: 1.0, count: 1", 0), 0u);
}

TEST(VBxClustering, RowsOfUnequalLengthFallBackToTheWarmStart)
{
    AppLogCapture capture;
    const std::vector<std::vector<double>> ragged{std::vector<double>(128, 1.0), std::vector<double>(127, 1.0)};
    // refine catches the ragged-row error, logs it and returns the warm start: one-hot γ, uniform
    // π, no ELBOs and the labels as hard clusters.
    const auto output = makeVBx(std::vector<double>(128, 1.0)).refine(ragged, {0, 1});
    EXPECT_EQ(output.gamma, (std::vector<std::vector<double>>{{1, 0}, {0, 1}}));
    EXPECT_EQ(output.pi, (std::vector<double>{0.5, 0.5}));
    EXPECT_TRUE(output.elbos.empty());
    EXPECT_EQ(output.hardClusters[0], (std::vector<std::int64_t>{0, 1}));
    const auto all = capture.messages();
    EXPECT_TRUE(std::find(all.begin(), all.end(),
                          "VBx failed to prepare BLAS arguments: ASR processing failed: VBx feature rows differ in "
                          "length") != all.end());

    // Called directly, the same rows let the ASRError escape with kind processingFailed.
    try {
        VBxClustering::runVariationalBayes(ragged, 2, 128, std::vector<double>(128, 1.0), {1, 0, 0, 1}, 2, 5, 1e-4,
                                           0.07, 0.8);
        ADD_FAILURE() << "no error";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
    }
    try {
        // A frame count of 2^31 is rejected with this message before the empty rows and labels
        // come into play.
        VBxClustering::runVariationalBayes({}, std::int64_t(1) << 31, 1, {1}, {}, 1, 5, 1e-4, 0.07, 0.8);
        ADD_FAILURE() << "no error";
    } catch (const ASRError& error) {
        EXPECT_STREQ(error.what(), "ASR processing failed: VBx frame count exceeds supported range");
    }
}
