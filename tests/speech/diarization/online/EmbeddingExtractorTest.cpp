/*
 * Exercises EmbeddingExtractor::getEmbeddings against a synthetic embedding model that records
 * each input window and mask. The tests cover the minimum-frame cutoff, which skips the model and
 * returns zeros. They also cover fitting audio and masks to the 160000-sample, 589-frame input by
 * tiling, cutting or zero-padding. Float16 and unusable model outputs and the failure path are
 * checked too. Each accepted mask gets its own model run, so call counts and recorded runs show
 * which masks reached the model.
 */
#include "speech/diarization/online/EmbeddingExtractor.h"

#include "speech/common/AppLogCapture.h"

#include "support/speech/diarization/SyntheticEmbeddingModel.h"
#include "support/speech/diarization/SyntheticVoices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace murmurik::testing {
namespace {

using parlane::testing::SyntheticEmbeddingModel;
using parlane::testing::SyntheticVoices;
using parlane::testing::Voice;

// Values 1 to n make each position identifiable after tiling or cutting.
std::vector<float> rampWave(std::size_t n)
{
    std::vector<float> values(n);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = static_cast<float>(i + 1);
    return values;
}

float cosineDistance(const std::vector<float>& a, const std::vector<float>& b)
{
    const float dot = std::inner_product(a.begin(), a.end(), b.begin(), 0.0f);
    const float na = std::sqrt(std::inner_product(a.begin(), a.end(), a.begin(), 0.0f));
    const float nb = std::sqrt(std::inner_product(b.begin(), b.end(), b.begin(), 0.0f));
    // One minus cosine similarity: 0 for the same direction and 1 for orthogonal vectors.
    return 1 - dot / (na * nb);
}

class EmbeddingExtractorTest : public ::testing::Test {
protected:
    SyntheticEmbeddingModel standIn;
    EmbeddingExtractor extractor{standIn.model()};
};

TEST(EmbeddingExtractorReadyTest, LogsItsReadyLine)
{
    SyntheticEmbeddingModel standIn;
    AppLogCapture logs;
    const EmbeddingExtractor extractor(standIn.model());
    ASSERT_EQ(logs.records().size(), 1u);
    EXPECT_EQ(logs.records()[0].message, "EmbeddingExtractor ready with ANE memory optimizer");
    EXPECT_EQ(logs.records()[0].category, "EmbeddingExtractor");
}

TEST_F(EmbeddingExtractorTest, MasksBelowTheMinimumAreZerosWithoutAModelRun)
{
    const std::vector<float> audio(160000, 0.1f);
    std::vector<float> nine(589, 0.0f);
    std::fill_n(nine.begin(), 9, 1.0f);
    std::vector<float> ten(589, 0.0f);
    std::fill_n(ten.begin(), 10, 1.0f);

    // A 9-frame mask is under the minimum of 10 and gets a 256-value zero vector with no model
    // call; 10 frames is enough.
    EXPECT_EQ(extractor.getEmbeddings(audio, {nine}, 10.0f),
              (std::vector<std::vector<float>>{std::vector<float>(256)}));
    EXPECT_EQ(standIn.calls(), 0);

    const auto three = extractor.getEmbeddings(audio, {ten, nine, ten}, 10.0f);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[1], std::vector<float>(256, 0.0f));
    // Of the three masks, only the two 10-frame ones reach the model.
    EXPECT_EQ(standIn.calls(), 2);
    const auto runs = standIn.runs()->runs();
    // Audio of the full window: the mask goes in whole, and the other rows stay zero.
    EXPECT_EQ(runs[0].mask, ten);
    EXPECT_EQ(runs[0].otherMaskRows, std::vector<float>(2 * 589, 0.0f));
}

TEST_F(EmbeddingExtractorTest, NoMasksNoWork)
{
    EXPECT_TRUE(extractor.getEmbeddings(std::vector<float>(160000), {}, 10.0f).empty());
    // With no masks, nothing is pooled and the model never runs.
    EXPECT_EQ(extractor.memoryOptimizer().pooledBufferCount(), 0u);
    EXPECT_EQ(standIn.calls(), 0);
}

TEST_F(EmbeddingExtractorTest, HalfAWindowIsTiledAndTheMaskCutToMatch)
{
    const auto audio = rampWave(80000);
    const auto mask = rampWave(589);
    extractor.getEmbeddings(audio, {mask}, 10.0f);

    const auto run = standIn.runs()->runs().at(0);
    ASSERT_EQ(run.waveform.size(), 160000u);
    EXPECT_EQ(std::vector<float>(run.waveform.begin(), run.waveform.begin() + 80000), audio);
    // The 80000 samples are repeated to fill the 160000-sample window.
    EXPECT_EQ(std::vector<float>(run.waveform.begin() + 80000, run.waveform.end()), audio);
    // v = (589 × 80000 + 80000) ÷ 160000 = 295 values, tiled to 589.
    std::vector<float> expected(mask.begin(), mask.begin() + 295);
    // The 295 values are cut from the mask and then repeated: 295 + 294 = 589.
    expected.insert(expected.end(), mask.begin(), mask.begin() + 294);
    EXPECT_EQ(run.mask, expected);
}

TEST_F(EmbeddingExtractorTest, OddInputsNeverReadPastAnEnd)
{
    // Over a window of audio, and a second mask shorter than the first.
    const std::vector<float> audio(200000, 0.2f);
    const std::vector<float> full(589, 1.0f);
    const std::vector<float> shorter(300, 1.0f);
    const auto embeddings = extractor.getEmbeddings(audio, {full, shorter}, 10.0f);
    ASSERT_EQ(embeddings.size(), 2u);
    const auto runs = standIn.runs()->runs();
    // Audio beyond the window is cut off at 160000 samples.
    EXPECT_EQ(runs[0].waveform, std::vector<float>(160000, 0.2f));
    // The 300-value mask is zero-padded to 589.
    EXPECT_EQ(runs[1].mask, [&] {
        std::vector<float> m(589, 0.0f);
        std::fill_n(m.begin(), 300, 1.0f);
        return m;
    }());

    // Short audio: v = 147 matching frames, more than the second mask holds; it goes in as it is.
    extractor.getEmbeddings(rampWave(40000), {rampWave(589), rampWave(100)}, 1.0f);
    const auto masks = standIn.runs()->runs();
    auto tiled = rampWave(147);
    tiled.resize(589);
    for (std::size_t i = 147; i < 589; ++i)
        tiled[i] = tiled[i % 147];
    EXPECT_EQ(masks[masks.size() - 2].mask, tiled);
    const auto last = masks.back().mask;
    auto expected = rampWave(100);
    expected.resize(589, 0.0f);
    EXPECT_EQ(last, expected);
}

TEST(EmbeddingExtractorOutputsTest, OutputVariants)
{
    const auto audio = SyntheticVoices::timeline({{Voice::A, 0, 10}}, 10);
    const std::vector<float> mask(589, 1.0f);
    SyntheticEmbeddingModel wide;
    const auto expected = EmbeddingExtractor(wide.model()).getEmbeddings(audio, {mask}, 10.0f).at(0);
    // The float32 output comes back with a norm of 10 and serves as the reference for the other
    // variants.
    EXPECT_NEAR(std::sqrt(std::inner_product(expected.begin(), expected.end(), expected.begin(), 0.0f)), 10.0f, 1e-4);

    SyntheticEmbeddingModel half(SyntheticEmbeddingModel::Variant::float16);
    const auto converted = EmbeddingExtractor(half.model()).getEmbeddings(audio, {mask}, 10.0f).at(0);
    for (std::size_t i = 0; i < 256; ++i)
        EXPECT_NEAR(converted[i], expected[i], 2e-3) << i;

    for (const auto variant :
         {SyntheticEmbeddingModel::Variant::noEmbedding, SyntheticEmbeddingModel::Variant::hundredValues}) {
        SyntheticEmbeddingModel model(variant);
        // Outputs with no embedding, or with 100 values, give a 256-value zero vector after one
        // model run.
        EXPECT_EQ(EmbeddingExtractor(model.model()).getEmbeddings(audio, {mask}, 10.0f),
                  (std::vector<std::vector<float>>{std::vector<float>(256, 0.0f)}));
        EXPECT_EQ(model.calls(), 1);
    }
}

TEST(EmbeddingExtractorOutputsTest, TwoVoicesPointApart)
{
    SyntheticEmbeddingModel standIn;
    EmbeddingExtractor extractor(standIn.model());
    const auto audio = SyntheticVoices::timeline({{Voice::A, 0, 5}, {Voice::B, 5, 10}}, 10);
    std::vector<float> first(589, 0.0f);
    std::vector<float> second(589, 0.0f);
    // Frames 0 to 289 fall in voice A's first 5 s, and frames 300 onward in voice B's.
    std::fill(first.begin(), first.begin() + 290, 1.0f);
    std::fill(second.begin() + 300, second.end(), 1.0f);
    const auto embeddings = extractor.getEmbeddings(audio, {first, second}, 10.0f);
    // Different voices give orthogonal embeddings, a distance of 1; the same voice over the same
    // frames gives 0.
    EXPECT_NEAR(cosineDistance(embeddings[0], embeddings[1]), 1.0f, 1e-6);
    const auto again = extractor.getEmbeddings(SyntheticVoices::timeline({{Voice::A, 0, 10}}, 10), {first}, 10.0f);
    EXPECT_NEAR(cosineDistance(embeddings[0], again[0]), 0.0f, 1e-6);
}

TEST_F(EmbeddingExtractorTest, AModelFailureEndsTheCall)
{
    // The first run succeeds and the second throws, so the whole call fails rather than returning
    // part of the result.
    standIn.failFromCall(1);
    const std::vector<float> mask(589, 1.0f);
    EXPECT_THROW(extractor.getEmbeddings(std::vector<float>(160000, 0.1f), {mask, mask}, 10.0f), std::runtime_error);
}

} // namespace
} // namespace murmurik::testing
