/*
 * Checks the factory that decodes an audio file into a mono float stream at a requested rate,
 * backed by a raw file in the temporary directory. It also checks the array-backed source against
 * the same copy rules. The factory's debug lines describe the conversion, the size of the raw file
 * and the sample count. Bad input or an unsupported format raises StreamingAudioError with a fixed
 * message prefix, logs at error level, and leaves no raw file behind. TMPDIR is pointed at a
 * folder owned by the test so that leftover files can be counted.
 */
#include "AudioFixtures.h"
#include "support/TempDir.h"

#include "speech/common/AppLogCapture.h"
#include "speech/recognizer/ArrayAudioSampleSource.h"
#include "speech/recognizer/StreamingAudioSourceFactory.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace murmurik;
using namespace murmurik::testing;

namespace {

// Temporary files go to a folder of the test's own, so that leftovers can be seen.
struct TemporaryFolder {
    // Declared before `env` so that the folder exists when TMPDIR is pointed at it, and is removed
    // only after the variable is restored.
    parlane::testing::TempDir dir;
    parlane::testing::ScopedEnv env{"TMPDIR", dir.path().c_str()};

    // Counts only files carrying the factory's prefix, adding each starts_with result as 0 or 1.
    size_t rawFiles() const
    {
        size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            n += entry.path().filename().string().starts_with("murmurik-streaming-");
        return n;
    }
};

} // namespace

TEST(StreamingAudioSource, StereoFileBecomesAMappedMonoSourceAtTheRequestedRate)
{
    TemporaryFolder temp;
    parlane::testing::TempDir inputs;
    // Long enough for several conversion blocks.
    const uint32_t frames = 48000 * 2 + 123;
    writeFile(inputs / "stereo.wav", makeBuffer(48000, 2, frames, [](uint32_t c, uint32_t i) {
                  return tone(48000, i) + (c == 0 ? 0.1f : -0.1f);
              }));
    AppLogCapture capture;
    auto [source, seconds] = StreamingAudioSourceFactory().makeDiskBackedSource(inputs / "stereo.wav", 16000);
    EXPECT_GE(seconds, 0.0);
    EXPECT_NEAR(double(source.sampleCount()), frames / 3.0, 2.0);
    const auto name = source.fileURL().filename().string();
    // The name is the 19-character prefix, 36 characters after it, and ".raw".
    EXPECT_TRUE(name.starts_with("murmurik-streaming-") && name.ends_with(".raw") && name.size() == 19 + 36 + 4)
        << name;
    EXPECT_EQ(source.fileURL().parent_path(), temp.dir.path());

    std::vector<float> window(1000);
    // Reads 1000 samples from offset 20000 and checks every seventh one against the tone computed
    // at 16 kHz, within 2e-3.
    source.copySamples(window.data(), 20000, 1000);
    for (uint32_t i = 0; i < 1000; i += 7)
        ASSERT_NEAR(window[i], tone(16000, 20000 + i), 2e-3) << i;

    std::vector<std::string> debug;
    for (const auto& record : capture.records())
        if (record.category == "StreamingAudioSourceFactory")
            debug.push_back(record.message);
    ASSERT_EQ(debug.size(), 3u);
    EXPECT_EQ(debug[0], "Streaming conversion 48000.0Hz×2ch → 16000.0Hz×1ch");
    // The raw file holds four bytes per sample, so its size is sampleCount * 4.
    EXPECT_EQ(debug[1], "Streaming audio temp file size=" + std::to_string(source.sampleCount() * 4) + " bytes");
    EXPECT_EQ(debug[2], "Streaming audio total samples=" + std::to_string(source.sampleCount()));

    // The copy names the same file, so cleaning up through the copy removes the original's file,
    // and a second cleanup finds nothing to delete.
    const DiskBackedAudioSampleSource copy = source;
    copy.cleanup();
    EXPECT_FALSE(std::filesystem::exists(source.fileURL()));
    copy.cleanup(); // harmless the second time
    EXPECT_EQ(temp.rawFiles(), 0u);
}

TEST(StreamingAudioSource, CopyingClampsToTheSamples)
{
    TemporaryFolder temp;
    parlane::testing::TempDir inputs;
    // The ramp holds i + 1 at index i, so each expected value below is its index plus one.
    writeFile(inputs / "ramp.wav", makeBuffer(16000, 1, 10, [](uint32_t, uint32_t i) { return float(i + 1); }));
    auto disk = StreamingAudioSourceFactory().makeDiskBackedSource(inputs / "ramp.wav", 16000).first;
    const ArrayAudioSampleSource array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    struct Case {
        int64_t offset;
        int64_t count;
        std::vector<float> expected; // -1 marks an untouched place
    };
    // Both sources clamp the same way: a negative offset starts at 0, and a read past the end
    // copies only what remains. At the end, or with a count of 0, nothing is written, so the -1
    // fill shows which places were left untouched.
    const std::vector<Case> cases = {
        {-5, 3, {1, 2, 3, -1}},    // a negative offset reads from the start
        {8, 4, {9, 10, -1, -1}},   // only what remains
        {10, 2, {-1, -1, -1, -1}}, // at the end: nothing
        {2, 0, {-1, -1, -1, -1}},
    };
    for (const StreamingAudioSampleSource* source : {static_cast<const StreamingAudioSampleSource*>(&disk),
                                                     static_cast<const StreamingAudioSampleSource*>(&array)}) {
        EXPECT_EQ(source->sampleCount(), 10);
        for (const Case& c : cases) {
            std::vector<float> destination(4, -1);
            source->copySamples(destination.data(), c.offset, c.count);
            EXPECT_EQ(destination, c.expected) << c.offset << " " << c.count;
        }
    }
    disk.cleanup();
}

TEST(StreamingAudioSource, FailuresAreProcessingErrorsAndLeaveNoFileBehind)
{
    TemporaryFolder temp;
    parlane::testing::TempDir inputs;
    // Plain text: the factory cannot open it as audio, so creation itself fails.
    std::ofstream(inputs / "notes.txt") << "not audio";
    writeFile(inputs / "six.wav", makeBuffer(48000, 6, 100, [](uint32_t, uint32_t) { return 0.0f; }));
    AppLogCapture capture;
    try {
        StreamingAudioSourceFactory().makeDiskBackedSource(inputs / "notes.txt", 16000);
        FAIL() << "made a source from text";
    } catch (const StreamingAudioError& error) {
        // what() wraps message() in a "Processing failed: " prefix, and the same message is logged
        // once at error level.
        EXPECT_TRUE(
            std::string(error.what()).starts_with("Processing failed: Streaming audio source creation failed: "))
            << error.what();
        EXPECT_TRUE(error.message().starts_with("Streaming audio source creation failed: "));
        ASSERT_EQ(capture.withPrefix("Streaming audio source creation failed: ").size(), 1u);
        EXPECT_EQ(capture.withPrefix("Streaming audio source creation failed: ")[0].level, AppLogger::Level::error);
    }
    // A 244-byte file at 1 Hz would ask for an output block of a gigabyte; 65 channels are no real source.
    writeFile(inputs / "slow.wav", makeBuffer(1, 1, 100, [](uint32_t, uint32_t i) { return float(i % 3) / 4; }),
              parlane::platform::SampleFormat::int16);
    writeFile(inputs / "wide.wav", makeBuffer(16000, 65, 10, [](uint32_t, uint32_t) { return 0.0f; }));
    // Each file and rate pair is one the factory refuses when it builds its converter, so the
    // message names the format and ends with the converter failure.
    for (const auto& [file, rate] :
         {std::pair{"six.wav", 0.0}, {"slow.wav", 16000.0}, {"wide.wav", 16000.0}, {"six.wav", 999.0}}) {
        try {
            StreamingAudioSourceFactory().makeDiskBackedSource(inputs / file, rate);
            ADD_FAILURE() << "made a source of " << file << " at " << rate;
        } catch (const StreamingAudioError& error) {
            EXPECT_TRUE(error.message().starts_with("Unsupported audio format ")) << error.what();
            EXPECT_TRUE(error.message().ends_with("; failed to create converter")) << error.what();
        }
    }
    // No raw file is left behind after any of the failures above.
    EXPECT_EQ(temp.rawFiles(), 0u);
}
