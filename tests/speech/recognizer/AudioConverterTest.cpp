/*
 * Tests AudioConverter, which turns audio files or in-memory buffers into 16 kHz mono float
 * samples. The cases cover exact pass-through at 16 kHz mono, channel averaging with linear
 * interpolation, and the converter used for stereo. They also check that reading a file block by
 * block matches converting the whole buffer, and that file errors and the rate and channel limits
 * are handled. Test audio comes from AudioFixtures: buffers built from a value function, and WAV
 * files written from them.
 */
#include "AudioFixtures.h"
#include "support/TempDir.h"

#include "speech/common/AppLogCapture.h"
#include "speech/recognizer/AudioConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace murmurik;
using namespace murmurik::testing;
using parlane::platform::AudioFileError;

TEST(AudioConverter, SixteenKilohertzMonoFloatFilePassesThroughUnchanged)
{
    parlane::testing::TempDir dir;
    // The ramp i % 251 / 251 − 0.5 differs from its neighbours, so any dropped, shifted or altered
    // sample shows.
    const auto source =
        makeBuffer(16000, 1, 20000, [](uint32_t, uint32_t i) { return float(i % 251) / 251.0f - 0.5f; });
    writeFile(dir / "take.wav", source);
    const auto samples = AudioConverter().resampleAudioFile(dir / "take.wav");
    ASSERT_EQ(samples.size(), 20000u);
    for (uint32_t i = 0; i < 20000; ++i)
        ASSERT_EQ(samples[i], source.sample(0, i)) << i;
}

TEST(AudioConverter, MoreThanTwoChannelsAreAveragedAndLinearlyInterpolated)
{
    auto value = [](uint32_t c, uint32_t i) { return std::sin(0.37f * float(i) + 0.9f * float(c)) * 0.3f; };
    auto average = [&](uint32_t i) {
        float sum = 0;
        for (uint32_t c = 0; c < 6; ++c)
            sum += value(c, i);
        return (1.0f / 6.0f) * sum;
    };
    struct Case {
        double rate;
        size_t expectedCount;
        uint32_t step; // output sample i is the average of frame step × i
        bool logs;
    };
    // At 48 kHz the step is 3, so 3002 frames give 1000 outputs, each exactly the six-channel mean
    // of frame 3i. At 16 kHz every frame comes out and nothing is logged.
    for (const Case& c : {Case{48000, 1000, 3, true}, Case{16000, 3002, 1, false}}) {
        AppLogCapture capture;
        const auto samples = AudioConverter(std::nullopt, true).resampleBuffer(makeBuffer(c.rate, 6, 3002, value));
        ASSERT_EQ(samples.size(), c.expectedCount);
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(samples[i], average(uint32_t(i) * c.step)) << c.rate << " " << i;
        const auto lines = capture.withPrefix("Manual resampling: ");
        if (c.logs) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].message, "Manual resampling: 6 channels → mono, 48000.0Hz → 16000.0Hz");
            EXPECT_EQ(lines[0].category, "AudioConverter");
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST(AudioConverter, StereoFileIsAveragedAndResampledToAThird)
{
    parlane::testing::TempDir dir;
    // Left and right are the tone shifted up and down: the mono mix is the tone itself.
    writeFile(dir / "stereo.wav",
              makeBuffer(48000, 2, 48000,
                         [](uint32_t c, uint32_t i) { return tone(48000, i) + (c == 0 ? 0.2f : -0.2f); }),
              parlane::platform::SampleFormat::int16);
    AppLogCapture capture;
    const auto samples = AudioConverter(std::nullopt, true).resampleAudioFile(dir / "stereo.wav");
    // 48000 frames at 48 kHz is one second, about 16000 samples at 16 kHz. The check skips the
    // first and last 500 samples and compares the rest to the tone within 2e-3.
    EXPECT_NEAR(double(samples.size()), 16000.0, 2.0);
    for (uint32_t i = 500; i < 15500; i += 53)
        ASSERT_NEAR(samples[i], tone(16000, i), 2e-3) << i;
    // One summary line gives the sample counts and a ratio of 16000 / 48000 ≈ 0.333.
    const auto lines = capture.withPrefix("Audio conversion: 48000 samples → ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].message.find(" samples, ratio: 0.333"), std::string::npos) << lines[0].message;
}

TEST(AudioConverter, AFileConvertedBlockByBlockGivesTheSamplesOfTheWholeBufferConverted)
{
    parlane::testing::TempDir dir;
    struct Case {
        double rate;
        uint32_t channels;
    };
    // Several blocks long, with a partial last block: the converter road, the manual road, and the pass-through.
    for (const Case& c : {Case{48000, 2}, Case{44100, 1}, Case{48000, 3}, Case{16000, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        const auto source = makeBuffer(c.rate, c.channels, 200'003, [](uint32_t channel, uint32_t i) {
            return std::sin(0.013f * float(i) * float(channel + 1)) * 0.4f + float(i % 17) / 170.0f;
        });
        writeFile(dir / "long.wav", source);
        // The whole-buffer result is the reference; the block-wise file read must match it in
        // count and in every sample.
        const auto whole = AudioConverter().resampleBuffer(source);
        const auto blocks = AudioConverter().resampleAudioFile(dir / "long.wav");
        ASSERT_EQ(blocks.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i)
            ASSERT_EQ(blocks[i], whole[i]) << i;
    }
}

TEST(AudioConverter, FileErrorsArePassedOnAsTheyAre)
{
    parlane::testing::TempDir dir;
    std::ofstream(dir / "notes.txt") << "plain words";
    // A text file and a missing file both raise the file reader's AudioFileError, not an
    // AudioConverterError.
    EXPECT_THROW(AudioConverter().resampleAudioFile(dir / "notes.txt"), AudioFileError);
    EXPECT_THROW(AudioConverter().resampleAudioFile(dir / "absent.wav"), AudioFileError);
}

TEST(AudioConverter, ErrorTexts)
{
    // With no detail, the message ends in 'Unknown error'.
    EXPECT_STREQ(AudioConverterError::conversionFailed(std::nullopt).what(), "Audio conversion failed: Unknown error");
    EXPECT_STREQ(AudioConverterError::conversionFailed("bad input").what(), "Audio conversion failed: bad input");
    EXPECT_STREQ(AudioConverterError::failedToCreateConverter().what(), "Failed to create audio converter");
    EXPECT_STREQ(AudioConverterError::failedToCreateBuffer().what(), "Failed to create conversion buffer");
}

TEST(AudioConverter, RatesAndChannelCountsOutsideTheConvertibleRangeAreRefused)
{
    parlane::testing::TempDir dir;
    struct Case {
        double rate;
        uint32_t channels;
        uint32_t frames;
        std::optional<size_t> expected; // samples out, or nothing when refused
    } cases[] = {
        {1, 1, 16384, std::nullopt}, // a 32 KB 16-bit WAV at 1 Hz would ask for a gigabyte
        {999, 1, 100, std::nullopt},   {768001, 1, 100, std::nullopt}, {1, 3, 1000, std::nullopt}, // the manual road
        {16000, 65, 10, std::nullopt}, {1000, 1, 1000, 16000},         {768000, 1, 76800, 1600},
        {1000, 3, 1000, 16000},        {48000, 64, 4800, 1600},
    };
    // Rates below 1000 Hz or above 768000 Hz, and more than 64 channels, are refused on both the
    // file and the buffer route. The bounds themselves convert: 1000 frames at 1000 Hz is one
    // second, so 16000 samples, and 76800 frames at 768 kHz is a tenth of a second, so 1600.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        const auto buffer =
            makeBuffer(c.rate, c.channels, c.frames, [](uint32_t, uint32_t i) { return float(i % 7) / 8; });
        const auto file = dir / "take.wav";
        writeFile(file, buffer, parlane::platform::SampleFormat::int16);
        if (!c.expected) {
            try {
                AudioConverter().resampleAudioFile(file);
                ADD_FAILURE() << "converted";
            } catch (const AudioConverterError& error) {
                // The kind is failedToCreateConverter whichever limit was crossed.
                EXPECT_EQ(error.kind(), AudioConverterError::Kind::failedToCreateConverter);
            }
            try {
                AudioConverter().resampleBuffer(buffer);
                ADD_FAILURE() << "converted";
            } catch (const AudioConverterError& error) {
                EXPECT_EQ(error.kind(), AudioConverterError::Kind::failedToCreateConverter);
            }
            continue;
        }
        const auto samples = AudioConverter().resampleAudioFile(file);
        EXPECT_NEAR(double(samples.size()), double(*c.expected), 1.0);
    }
}
