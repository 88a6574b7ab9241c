/*
 * Tests VadManager's chunked inference against a synthetic model that records each run's input
 * audio and states. Each run receives 64 samples of context followed by a 4096-sample chunk, and
 * processAudio returns one result per chunk. Between chunks it carries hidden state, cell state
 * and context from one run's output into the next run's input. Further tests cover the voice
 * threshold, differently named and float16 outputs, and failures that become VadError. The last
 * test feeds WAV files and PCM buffers, and checks that converter errors pass through unchanged.
 */
#include "speech/diarization/vad/VadError.h"
#include "speech/diarization/vad/VadManager.h"

#include "speech/common/AppLogCapture.h"
#include "speech/recognizer/AudioConverter.h"

#include "recognizer/AudioFixtures.h"
#include "support/TempDir.h"
#include "support/speech/diarization/SyntheticVadModel.h"

#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <numeric>

namespace murmurik::testing {
namespace {

using parlane::testing::SyntheticVadModel;

// Values rise by 0.001 and wrap every 1000 samples, so nearby positions hold different values; for
// example i = 1234 gives 0.234.
std::vector<float> ramp(std::size_t n)
{
    std::vector<float> samples(n);
    for (std::size_t i = 0; i < n; ++i)
        samples[i] = static_cast<float>(i % 1000) / 1000.0f;
    return samples;
}

// Copies count values starting at from; the caller must keep from + count within values.size().
std::vector<float> slice(const std::vector<float>& values, std::size_t from, std::size_t count)
{
    return {values.begin() + static_cast<std::ptrdiff_t>(from),
            values.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// Runs work and expects a VadError; when none is thrown it records a test failure and returns
// notInitialized, so callers can still read kind() and what().
template <class Work>
VadError vadFailure(Work work)
{
    auto error = parlane::testing::caught<VadError>(work);
    if (!error)
        ADD_FAILURE() << "no VadError";
    return error.value_or(VadError::notInitialized());
}

class VadManagerTest : public ::testing::Test {
protected:
    SyntheticVadModel standIn;
    VadManager manager{VadConfig::defaultConfig(), standIn.model()};
};

TEST_F(VadManagerTest, ALongChunkIsCutAndItsLastSamplesBecomeTheContext)
{
    const auto samples = ramp(5000);
    const auto result = manager.processChunk(samples);

    const auto runs = standIn.runs()->runs();
    ASSERT_EQ(runs.size(), 1u);
    // A 5000-sample input is cut to its first 4096 samples, and the first run sees 64 zeros of
    // initial context ahead of them.
    EXPECT_EQ(slice(runs[0].audio, 0, 64), std::vector<float>(64, 0.0f));
    EXPECT_EQ(slice(runs[0].audio, 64, 4096), slice(samples, 0, 4096));
    // The new context is the last 64 samples actually used: 4096 - 64 = 4032.
    EXPECT_EQ(result.outputState.context, slice(samples, 4032, 64));
    EXPECT_EQ(result.outputState.hiddenState, std::vector<float>(128, 1.0f));
    EXPECT_EQ(result.outputState.cellState, std::vector<float>(128, 2.0f));
    EXPECT_GE(result.processingTime, 0.0);
}

TEST_F(VadManagerTest, AShortChunkIsExtendedWithItsLastSample)
{
    const auto samples = ramp(100);
    const auto result = manager.processChunk(samples);

    const auto audio = standIn.runs()->runs().at(0).audio;
    EXPECT_EQ(slice(audio, 64, 100), samples);
    // 100 samples are padded to 4096 by repeating the last one: 3996 copies starting at offset 64
    // + 100 = 164.
    EXPECT_EQ(slice(audio, 164, 3996), std::vector<float>(3996, samples[99]));
    // Context comes from the end of the padded chunk, so all 64 values equal samples[99].
    EXPECT_EQ(result.outputState.context, std::vector<float>(64, samples[99]));
}

TEST_F(VadManagerTest, AWholePassCarriesStateAndContextFromChunkToChunk)
{
    // 4097 samples make one full chunk plus a single leftover sample, so there are two runs.
    const auto samples = ramp(4097);
    const auto results = manager.processAudio(samples);

    ASSERT_EQ(results.size(), 2u);
    const auto runs = standIn.runs()->runs();
    ASSERT_EQ(runs.size(), 2u);
    // The second run receives the first run's output states as its input.
    EXPECT_EQ(runs[1].hidden, std::vector<float>(128, 1.0f));
    EXPECT_EQ(runs[1].cell, std::vector<float>(128, 2.0f));
    EXPECT_EQ(slice(runs[1].audio, 0, 64), slice(samples, 4032, 64));
    // The leftover samples[4096] fills the whole second chunk, after the 64 context samples
    // carried over from positions 4032 to 4095.
    EXPECT_EQ(slice(runs[1].audio, 64, 4096), std::vector<float>(4096, samples[4096]));
    EXPECT_EQ(results[1].outputState.hiddenState, std::vector<float>(128, 2.0f));
    EXPECT_EQ(manager.process(std::span<const float>(samples)).size(), 2u);
}

TEST_F(VadManagerTest, VoicedIsAtOrAboveTheThreshold)
{
    // With the default threshold of 0.85 the comparison is at-or-above: 0.85 is voiced, 0.84 is
    // not.
    const auto results = manager.processAudio(SyntheticVadModel::chunks({0.85f, 0.84f, 0.0f}));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].probability, 0.85f);
    EXPECT_TRUE(results[0].isVoiceActive);
    EXPECT_EQ(results[1].probability, 0.84f);
    EXPECT_FALSE(results[1].isVoiceActive);
    EXPECT_EQ(results[2].probability, 0.0f);
}

TEST(VadManagerWithoutModelTest, EmptyInputNeedsNoModelButOneSampleDoes)
{
    VadManager manager;
    EXPECT_FALSE(manager.isAvailable());
    // Empty input returns no results before the missing model is noticed, while a single sample
    // raises notInitialized.
    EXPECT_TRUE(manager.processAudio({}).empty());
    const std::vector<float> one{0.5f};
    EXPECT_EQ(vadFailure([&] { manager.processAudio(one); }).kind(), VadError::Kind::notInitialized);
    EXPECT_STREQ(vadFailure([&] { manager.processChunk(one); }).what(), "VAD system not initialized");
}

TEST(VadManagerOutputsTest, SuffixedCapitalNamesAreFound)
{
    // This variant gives its outputs suffixed, capitalised names; the manager must still find both
    // the probability and the states.
    SyntheticVadModel standIn(SyntheticVadModel::Variant::suffixedNames);
    VadManager manager({}, standIn.model());
    const auto results = manager.processAudio(SyntheticVadModel::chunks({0.9f, 0.1f}));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].probability, 0.9f);
    EXPECT_EQ(results[1].outputState.hiddenState, std::vector<float>(128, 2.0f));
}

TEST(VadManagerOutputsTest, MissingOrShortOutputsFailWithTheirText)
{
    struct Case {
        SyntheticVadModel::Variant variant;
        const char* logged;
        const char* text;
    };
    const Case cases[] = {
        {SyntheticVadModel::Variant::noProbability, "No vad output found", "Model processing failed: No VAD output"},
        {SyntheticVadModel::Variant::shortStates, "No new hidden state output found",
         "Model processing failed: No new hidden state output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SyntheticVadModel standIn(c.variant);
        VadManager manager({}, standIn.model());
        AppLogCapture logs;
        const auto error = vadFailure([&] { manager.processAudio(SyntheticVadModel::chunks({0.9f})); });
        EXPECT_EQ(error.kind(), VadError::Kind::modelProcessingFailed);
        EXPECT_STREQ(error.what(), c.text);
        const auto records = logs.records();
        // Each failure logs exactly two error records: the specific missing-output message, then
        // the general processing-failure line.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].message, c.logged);
        EXPECT_EQ(records[0].level, AppLogger::Level::error);
        EXPECT_TRUE(records[1].message.starts_with("Model processing failed: "));
    }
}

TEST(VadManagerOutputsTest, Float16OutputsGiveTheFloat32Results)
{
    SyntheticVadModel wide;
    const auto samples = SyntheticVadModel::chunks({0.5f, 0.25f, 0.0f});
    // These probabilities are exactly representable in float16, so the half-precision variant must
    // match the float32 results exactly, states included.
    const auto expected = VadManager({}, wide.model()).processAudio(samples);
    SyntheticVadModel half(SyntheticVadModel::Variant::float16Outputs);
    const auto results = VadManager({}, half.model()).processAudio(samples);
    ASSERT_EQ(results.size(), expected.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].probability, expected[i].probability);
        EXPECT_EQ(results[i].outputState, expected[i].outputState);
    }
}

TEST(VadManagerOutputsTest, APredictionFailureIsAProcessingFailure)
{
    SyntheticVadModel standIn;
    // A model that takes other inputs refuses the manager's features.
    auto other = MLModel::make(MLModelDescription{}.input("x", MLFeatureType::multiArray),
                               [](const MLFeatureProvider&, MLPredictionOutputs&) {});
    VadManager manager({}, other);
    AppLogCapture logs;
    const auto error = vadFailure([&] { manager.processChunk(SyntheticVadModel::chunks({0.5f})); });
    EXPECT_EQ(error.kind(), VadError::Kind::modelProcessingFailed);
    // The payload is the model's own refusal text, wrapped as modelProcessingFailed and logged
    // once.
    EXPECT_EQ(error.payload(), "Feature x is required but not specified.");
    ASSERT_EQ(logs.withPrefix("Model processing failed: ").size(), 1u);
}

TEST_F(VadManagerTest, InputsFromFilesAndBuffers)
{
    parlane::testing::TempDir dir;
    const auto wav = dir / "stereo.wav";
    // Two seconds of 44.1 kHz stereo tone are converted by AudioConverter, and the expected chunk
    // count below comes from its output.
    writeFile(wav, makeBuffer(44100, 2, 88200, [](uint32_t, uint32_t i) { return tone(44100, i); }));
    const auto converted = AudioConverter().resampleAudioFile(wav);
    ASSERT_FALSE(converted.empty());
    // The count rounds up: (n + 4095) / 4096, so any partial last chunk still counts.
    EXPECT_EQ(manager.process(wav).size(), (converted.size() + 4095) / 4096);

    // Clearing the record makes run 0 below the buffer's first chunk.
    standIn.runs()->clear();
    const auto samples = ramp(5000);
    const auto buffer = makeBuffer(16000, 1, 5000, [&](uint32_t, uint32_t i) { return samples[i]; });
    // 5000 mono samples at 16 kHz make two chunks, and the first chunk matches the input, so the
    // buffer is used without resampling.
    EXPECT_EQ(manager.process(buffer).size(), 2u);
    EXPECT_EQ(slice(standIn.runs()->runs().at(0).audio, 64, 4096), slice(samples, 0, 4096));

    const auto missing = dir / "missing.wav";
    std::string expected;
    try {
        AudioConverter().resampleAudioFile(missing);
    } catch (const std::exception& error) {
        expected = error.what();
    }
    ASSERT_FALSE(expected.empty());
    // A missing file must raise the converter's own exception with the same text, not a VadError.
    try {
        manager.process(missing);
        ADD_FAILURE() << "an unreadable file was processed";
    } catch (const VadError&) {
        ADD_FAILURE() << "the converter's error was replaced";
    } catch (const std::exception& error) {
        EXPECT_EQ(error.what(), expected);
    }
}

} // namespace
} // namespace murmurik::testing
