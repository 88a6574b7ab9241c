/*
 * Tests two pieces. The silence monitor reports once when two seconds of quiet follow speech.
 * Silence trimming rewrites a recording to its voiced part plus margins. The helpers write 16 kHz
 * mono float files that hold a 440 Hz tone at amplitude 0.3 in a chosen span, and they read back
 * frame counts. The trimming tests check the returned duration and the rewritten samples. They
 * also check that no extra file remains, that recordings with little to cut, no voice, no frames
 * or unreadable content stay unchanged, and that only real failures log an error.
 */
#include "dictation/SilenceMonitor.h"
#include "dictation/SilenceTrimming.h"
#include "platform/audio/AudioFile.h"
#include "platform/log/LogCapture.h"
#include "support/RefusingFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

using namespace parlane;
using platform::Clock;

namespace {

// Turns a number of seconds into an instant counted from the clock's default epoch, so
// observations get fixed, repeatable timestamps.
Clock::Instant at(double seconds)
{
    return Clock::Instant{} + platform::seconds(seconds);
}

// A 16 kHz mono float recording: a 440 Hz tone between `from` and `to` seconds, silence elsewhere.
void writeRecording(const std::filesystem::path& file, double length, double from, double to)
{
    const auto frames = static_cast<uint32_t>(length * 16000);
    // Asks for at least one frame of capacity even when the length is 0, as the empty-file case
    // does; setFrameLength then records the true count.
    auto buffer = *platform::PcmBuffer::make(platform::AudioFormat::floatMono(16000), std::max(frames, 1u));
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = i / 16000.0;
        // Samples inside [from, to) carry the tone and all others are exactly 0, so later checks
        // can compare samples against 0.
        buffer.floatChannelData(0)[i] =
            t >= from && t < to ? 0.3f * float(std::sin(2 * std::numbers::pi * 440 * t)) : 0;
    }
    buffer.setFrameLength(frames);
    auto out = platform::AudioFile::createForWriting(file, {});
    out.write(buffer);
    out.close();
}

int64_t lengthOf(const std::filesystem::path& file)
{
    return platform::AudioFile::openForReading(file).length();
}

} // namespace

TEST(SilenceMonitor, FiresOnceAfterTwoSecondsOfQuietFollowingSpeech)
{
    const float voice = 0.1f, quiet = 0.001f;
    SilenceMonitor monitor;
    EXPECT_FALSE(monitor.observe(quiet, at(0)));
    EXPECT_FALSE(monitor.observe(quiet, at(5))) << "quiet before the first word never counts";
    EXPECT_FALSE(monitor.observe(voice, at(6)));
    EXPECT_FALSE(monitor.observe(quiet, at(6.1)));
    EXPECT_FALSE(monitor.observe(quiet, at(8.0))) << "1.9 s";
    EXPECT_FALSE(monitor.observe(voice, at(8.05))) << "a voiced level resets the stretch";
    EXPECT_FALSE(monitor.observe(0.0f, at(8.1))) << "a level of 0 is quiet";
    // Quiet resumed at 8.1 after the voiced level at 8.05, so 10.09 is 1.99 s of quiet and 10.1
    // reaches the full 2 s.
    EXPECT_FALSE(monitor.observe(quiet, at(10.09)));
    EXPECT_TRUE(monitor.observe(quiet, at(10.1)));
    EXPECT_FALSE(monitor.observe(voice, at(11)));
    EXPECT_FALSE(monitor.observe(quiet, at(20))) << "never a second time";

    // A monitor that never hears voice never fires, however long the quiet lasts.
    SilenceMonitor onlyQuiet;
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(onlyQuiet.observe(0.0f, at(i)));
}

TEST(SilenceMonitor, VoiceThreshold)
{
    // The voice threshold is -45 dB, which is 10^(-2.25), about 0.00562 in linear level; a hair
    // above counts as voice and a hair below does not.
    EXPECT_TRUE(isVoiceLevel(std::pow(10.0f, -45.0f / 20.0f) * 1.0001f));
    EXPECT_FALSE(isVoiceLevel(std::pow(10.0f, -45.0f / 20.0f) * 0.999f));
    // A level of 0 maps to a finite floor near -758.6 dB rather than minus infinity, and a
    // negative level also stays finite.
    EXPECT_NEAR(levelInDecibels(0.0f), -758.6f, 0.1f);
    EXPECT_TRUE(std::isfinite(levelInDecibels(-1.0f)));
}

TEST(SilenceTrimming, CutsToTheSpeechWithMargins)
{
    parlane::testing::TempDir dir;
    const auto file = dir / "take.wav";
    writeRecording(file, 10, 3.0, 6.0);
    const auto trimmed = trimSilence(file);
    ASSERT_TRUE(trimmed);
    // Speech covers frames 48,000 to 96,000. Keeping 4,000 frames (0.25 s) on each side cuts from
    // 44,000 to 100,000, which is 56,000 frames or 3.5 s.
    EXPECT_DOUBLE_EQ(*trimmed, 3.5);
    auto audio = platform::AudioFile::openForReading(file);
    EXPECT_EQ(audio.length(), 56000); // frames 44,000 to 100,000
    auto buffer = *platform::PcmBuffer::make(audio.processingFormat(), 56000);
    audio.read(buffer);
    const float* s = buffer.floatChannelData(0);
    EXPECT_EQ(s[3999], 0.0f) << "the margin before the speech is kept";
    EXPECT_NE(s[4001], 0.0f);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";
}

TEST(SilenceTrimming, SpeechInTheShortLastWindowIsKeptToTheEnd)
{
    // 32,161 frames: a hundred 320-frame windows and one of 161, read a second at a time; speech from 16,000 on.
    parlane::testing::TempDir dir;
    const auto file = dir / "take.wav";
    writeRecording(file, 32161 / 16000.0, 1.0, 3.0);
    ASSERT_EQ(lengthOf(file), 32161);
    const auto trimmed = trimSilence(file);
    ASSERT_TRUE(trimmed);
    // Speech runs from frame 16,000 to the last frame at 32,161. The start margin moves the cut to
    // 12,000, and because the short final window is voiced nothing is cut at the end, leaving
    // 20,161 frames.
    EXPECT_DOUBLE_EQ(*trimmed, 20161 / 16000.0); // frames 12,000 to the end
    auto audio = platform::AudioFile::openForReading(file);
    auto buffer = *platform::PcmBuffer::make(audio.processingFormat(), 20161);
    audio.read(buffer);
    ASSERT_EQ(buffer.frameLength(), 20161u);
    EXPECT_EQ(buffer.floatChannelData(0)[3999], 0.0f);
    EXPECT_NE(buffer.floatChannelData(0)[20160], 0.0f);
}

TEST(SilenceTrimming, LeavesTheFileAloneWhenThereIsLittleToCutOrNoVoice)
{
    parlane::testing::TempDir dir;
    platform::LogCapture log;
    struct Case {
        const char* what;
        double length, from, to;
    };
    // Every case reuses the same path, so each iteration compares the length against its own
    // freshly written file.
    for (const Case& c : {Case{"all but 0.2 s is speech", 10, 0.1, 9.9}, Case{"no voice", 5, 0, 0},
                          Case{"under 0.5 s would stay", 5, 0.0, 0.01}}) {
        const auto file = dir / "take.wav";
        writeRecording(file, c.length, c.from, c.to);
        const auto before = lengthOf(file);
        EXPECT_FALSE(trimSilence(file)) << c.what;
        EXPECT_EQ(lengthOf(file), before) << c.what;
    }
    const auto empty = dir / "empty.wav";
    // A recording with zero frames.
    writeRecording(empty, 0, 0, 0);
    EXPECT_FALSE(trimSilence(empty));
    EXPECT_TRUE(log.records().empty()) << "none of these is a failure";
}

TEST(SilenceTrimming, AFailureLogsAndKeepsTheRecording)
{
    parlane::testing::TempDir dir;
    platform::LogCapture log;
    const auto notAudio = dir / "notes.wav";
    // Plain text under a .wav name cannot be opened as audio, and that failure must produce
    // exactly one error record.
    std::ofstream(notAudio) << "this is not audio";
    EXPECT_FALSE(trimSilence(notAudio));
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].category, "silence-trimmer");
    EXPECT_EQ(log.records()[0].level, platform::LogLevel::error);
    EXPECT_TRUE(log.records()[0].message.starts_with("Could not trim silence, keeping the recording as it is: "));

    // A read-only folder: the temporary file cannot be made.
    const auto folder = dir / "ro";
    std::filesystem::create_directory(folder);
    const auto file = folder / "take.wav";
    writeRecording(file, 10, 3.0, 6.0);
    // While the folder refuses writes, trimming cannot make its working file. After the folder is
    // released, the 10 s recording still holds 10 × 16,000 = 160,000 frames and is the folder's
    // only entry.
    parlane::testing::RefusingFolder readOnly(folder);
    ASSERT_TRUE(readOnly.refuses());
    log.clear();
    EXPECT_FALSE(trimSilence(file));
    EXPECT_EQ(log.messages("silence-trimmer").size(), 1u);
    readOnly.release();
    EXPECT_EQ(lengthOf(file), 160000);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}
