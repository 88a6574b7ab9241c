/*
 * Checks how the segmentation step turns model scores into per-frame speaker slots, and how the
 * audio checks report problems. Each fixture test scripts an output array into the synthetic
 * model, runs getSegments with a 160000-sample chunk and compares the returned activity. That
 * activity is indexed by batch, then frame, then slot. The scores helper packs its rows, so the
 * value for frame f and class c sits at f * classes + c. With no script, the synthetic model
 * answers from the audio itself, which the tone test relies on, while the validation tests call
 * AudioValidation's static checks directly.
 */
#include "speech/common/DiarizerError.h"
#include "speech/diarization/online/AudioValidation.h"
#include "speech/diarization/online/SegmentationProcessor.h"

#include "platform/coreml/Float16.h"
#include "support/speech/diarization/SyntheticSegmentationModel.h"
#include "support/speech/diarization/SyntheticVoices.h"

#include <gtest/gtest.h>

#include <limits>

namespace murmurik::testing {
namespace {

using parlane::testing::SyntheticSegmentationModel;
using parlane::testing::SyntheticVoices;
using parlane::testing::Voice;

// [1, frames, classes] float32 from rows of scores.
MLMultiArray scores(const std::vector<std::vector<float>>& rows)
{
    // The class count comes from the first row, so every row is expected to share its length and
    // at least one row must be given.
    const auto classes = static_cast<std::int64_t>(rows.front().size());
    auto array = MLMultiArray::make({1, std::ssize(rows), classes}, MLMultiArrayDataType::float32);
    for (std::size_t f = 0; f < rows.size(); ++f)
        for (std::size_t c = 0; c < rows[f].size(); ++c)
            array.setValue(static_cast<std::int64_t>(f) * classes + static_cast<std::int64_t>(c), rows[f][c]);
    return array;
}

using Slots = std::vector<float>;

class SegmentationProcessorTest : public ::testing::Test {
protected:
    // Scripts the next model output and returns only the activity; the empty default audio is
    // enough because the scripted array, not the audio, decides the result.
    SpeakerActivity segment(MLMultiArray scripted, std::span<const float> audio = {})
    {
        standIn.script(std::move(scripted));
        return processor.getSegments(audio, standIn.model(), 160000).segments;
    }

    SyntheticSegmentationModel standIn;
    SegmentationProcessor processor;
};

// The highest of the seven scores in each frame picks a set of up to two slots: here class 0 gives
// none, 1 slot 0, 2 slot 1, 5 slots 0 and 2, and 6 slots 1 and 2; on equal scores the lower class
// index wins.
TEST_F(SegmentationProcessorTest, PowersetClassesBecomeSlots)
{
    const auto activity = segment(scores({
        {0, 0, 0, 0, 0, 0, 0.9f},                   // class 6: slots 1 and 2
        {0, 0.7f, 0, 0, 0.7f, 0, 0},                // a tie of 1 and 4: the lower class
        {0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, // class 0: nobody
        {0, 0, 0, 0.4f, 0, 0.5f, 0},                // class 5: slots 0 and 2
        {0, 0, 0.3f, 0, 0, 0, 0},                   // class 2: slot 1
    }));
    // One batch entry holding the five frames in order.
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity[0], (std::vector<Slots>{{0, 1, 1}, {1, 0, 0}, {0, 0, 0}, {1, 0, 1}, {0, 1, 0}}));
}

TEST_F(SegmentationProcessorTest, OnlyTheFirstSevenClassesCompete)
{
    // Columns 7 and 8 hold the largest values, yet frame 0 resolves to class 1 (0.2) and frame 1
    // to class 3 (0.5), so only the first seven columns take part; class 3 is slot 2 alone.
    const auto activity = segment(scores({{0, 0.2f, 0, 0, 0, 0, 0, 0.9f, 0.9f}, {0, 0, 0, 0.5f, 0, 0, 0, 0.6f, 0}}));
    EXPECT_EQ(activity[0], (std::vector<Slots>{{1, 0, 0}, {0, 0, 1}}));
}

TEST_F(SegmentationProcessorTest, OtherElementTypesAndStridesReadAsTheirFloatTwin)
{
    const std::vector<std::vector<float>> rows{{0, 0.5f, 0.25f, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1}};
    // The packed float32 result is the reference that the other layouts must reproduce.
    const auto expected = segment(scores(rows));

    auto half = MLMultiArray::make({1, 2, 7}, MLMultiArrayDataType::float16);
    auto wide = MLMultiArray::make({1, 2, 7}, MLMultiArrayDataType::float64);
    // Frames stored 8 apart.
    std::vector<float> storage(16, -1.0f);
    // Strides 16, 8, 1 leave one unused float, still -1, after each frame's seven classes; a
    // reader that ignored the frame stride would start frame 1 on that -1 and shift its row by one
    // class.
    auto padded = MLMultiArray::wrap(storage.data(), storage.size() * sizeof(float), {1, 2, 7},
                                     MLMultiArrayDataType::float32, {16, 8, 1}, {});
    for (std::int64_t f = 0; f < 2; ++f)
        for (std::int64_t c = 0; c < 7; ++c) {
            const double v = rows[static_cast<std::size_t>(f)][static_cast<std::size_t>(c)];
            // setValue takes the logical packed index f * 7 + c for every array; 0.5, 0.25 and 1
            // are exact in half precision, so rounding cannot change which class wins.
            half.setValue(f * 7 + c, v);
            wide.setValue(f * 7 + c, v);
            padded.setValue(f * 7 + c, v);
        }
    EXPECT_EQ(segment(half), expected);
    EXPECT_EQ(segment(wide), expected);
    EXPECT_EQ(segment(padded), expected);
}

TEST_F(SegmentationProcessorTest, BadOutputsFailWithTheirText)
{
    try {
        // With an empty scripted array getSegments throws the missing-output error; ADD_FAILURE
        // records the case where nothing is thrown.
        segment({});
        ADD_FAILURE() << "no error";
    } catch (const DiarizerError& error) {
        EXPECT_STREQ(error.what(), "Processing failed: Missing segments output from segmentation model");
    }
    try {
        // A two-dimensional output lacks the leading batch axis, so it is rejected with its shape
        // echoed in the message.
        segment(MLMultiArray::make({589, 7}, MLMultiArrayDataType::float32));
        ADD_FAILURE() << "no error";
    } catch (const DiarizerError& error) {
        EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed);
        EXPECT_STREQ(error.what(), "Processing failed: Unexpected segmentation output shape [589, 7]");
    }
}

TEST_F(SegmentationProcessorTest, AShortChunkIsFollowedByZeros)
{
    // 80000 samples fill half of the 160000-sample chunk, so the model should see the audio
    // followed by 80000 zeros.
    const std::vector<float> audio(80000, 0.25f);
    const auto result = processor.getSegments(audio, standIn.model(), 160000);
    // The synthetic model records every input it was run on.
    const auto runs = standIn.runs()->runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].audio.size(), 160000u);
    EXPECT_EQ(std::vector<float>(runs[0].audio.begin(), runs[0].audio.begin() + 80000), audio);
    EXPECT_EQ(std::vector<float>(runs[0].audio.begin() + 80000, runs[0].audio.end()), std::vector<float>(80000, 0.0f));
    // The raw model outputs are handed back as well, so callers can still read the segments array.
    EXPECT_TRUE(result.featureProvider->multiArray("segments"));

    // The pooled input is cleared again behind a shorter chunk.
    processor.getSegments(std::vector<float>(160000, 0.5f), standIn.model(), 160000);
    // After a full chunk of 0.5, a 10-sample chunk must not inherit the earlier samples: only
    // indices 0 to 9 keep 0.5 and the rest is zero.
    processor.getSegments(std::vector<float>(10, 0.5f), standIn.model(), 160000);
    const auto last = standIn.runs()->runs().back().audio;
    EXPECT_EQ(last[9], 0.5f);
    EXPECT_EQ(last[10], 0.0f);
    EXPECT_EQ(last.back(), 0.0f);
}

TEST_F(SegmentationProcessorTest, ToneModeFindsTheVoices)
{
    // Voice A spans seconds 0 to 3 and voice B 5 to 8 of 10 seconds; at 589 frames per chunk a
    // second is about 58.9 frames, so A should end near frame 177.
    const auto audio = SyntheticVoices::timeline({{Voice::A, 0, 3}, {Voice::B, 5, 8}}, 10);
    const auto activity = processor.getSegments(audio, standIn.model(), 160000).segments;
    ASSERT_EQ(activity.at(0).size(), 589u);
    // Lists the frames in which the given slot is active.
    const auto framesOf = [&](std::size_t slot) {
        std::vector<std::size_t> frames;
        for (std::size_t f = 0; f < 589; ++f)
            if (activity[0][f][slot] == 1)
                frames.push_back(f);
        return frames;
    };
    const auto a = framesOf(0);
    const auto b = framesOf(1);
    EXPECT_TRUE(framesOf(2).empty());
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(a.front(), 0u);
    EXPECT_NEAR(static_cast<double>(a.back()), 177, 1);
    // A size equal to the span means the active frames form one unbroken run.
    EXPECT_EQ(a.size(), a.back() - a.front() + 1);
    EXPECT_NEAR(static_cast<double>(b.front()), 296, 1);
    EXPECT_NEAR(static_cast<double>(b.back()), 474, 1);
    EXPECT_EQ(b.size(), b.back() - b.front() + 1);
}

TEST(AudioValidationTest, IssuesInOrder)
{
    // An empty input collects all three issues, in this order.
    const auto empty = AudioValidation::validateAudio({});
    EXPECT_EQ(empty.issues,
              (std::vector<std::string>{"Audio too short (minimum 1 second)", "No audio data",
                                        "Audio too quiet or silent"}));
    EXPECT_FALSE(empty.isValid);
    EXPECT_EQ(empty.durationSeconds, 0.0f);

    // 16000 samples count as one second, the shortest length accepted.
    const auto second = AudioValidation::validateAudio(std::vector<float>(16000, 0.5f));
    EXPECT_TRUE(second.isValid);
    EXPECT_TRUE(second.issues.empty());
    EXPECT_EQ(second.durationSeconds, 1.0f);

    const auto short_ = AudioValidation::validateAudio(std::vector<float>(15999, 0.5f));
    EXPECT_EQ(short_.issues, std::vector<std::string>{"Audio too short (minimum 1 second)"});

    // Two seconds at a constant 0.005 have an RMS of 0.005, which is reported as too quiet.
    const auto quiet = AudioValidation::validateAudio(std::vector<float>(32000, 0.005f));
    EXPECT_EQ(quiet.issues, std::vector<std::string>{"Audio too quiet or silent"});
    // RMS is the square root of the mean square: (9 + 16) / 2 = 12.5.
    EXPECT_FLOAT_EQ(AudioValidation::calculateRMS(std::vector<float>{3, 4}), std::sqrt(12.5f));
}

TEST(AudioValidationTest, Embeddings)
{
    // A constant 0.005 is rejected and 0.01 accepted, so the check depends on the size of the
    // values and not only on their count.
    EXPECT_FALSE(AudioValidation::validateEmbedding(std::vector<float>(256, 0.005f)));
    EXPECT_TRUE(AudioValidation::validateEmbedding(std::vector<float>(256, 0.01f)));
    EXPECT_FALSE(AudioValidation::validateEmbedding({}));
    // A single NaN or infinity anywhere makes an otherwise valid embedding fail.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        std::vector<float> embedding(256, 1.0f);
        embedding[7] = bad;
        EXPECT_FALSE(AudioValidation::validateEmbedding(embedding));
    }
}

} // namespace
} // namespace murmurik::testing
