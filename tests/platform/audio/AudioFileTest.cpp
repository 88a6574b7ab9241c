/*
 * Round-trips PCM through AudioFile: a generated signal is written with createForWriting and read
 * back with openForReading, in float32 and int16, in one read and in blocks into an interleaved
 * buffer. Each writer is closed by leaving its scope, or by being a temporary, before the file is
 * opened for reading. The tests also check refusals of a text file, a missing file, a FIFO (which
 * must not block the open) and a buffer whose channel count differs from the file's.
 */
#include "platform/audio/AudioFile.h"
#include "support/Fifo.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace parlane::platform;

namespace {

// A sine of the frame index, shifted by the channel number so that the channels differ, and scaled
// to 0.8 so that int16 never clips. The buffer is deinterleaved float32 and is filled to its
// capacity.
PcmBuffer ramp(double rate, uint32_t channels, uint32_t frames)
{
    auto buffer = PcmBuffer::make({rate, channels, SampleFormat::float32, false}, frames);
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            buffer->floatChannelData(c)[i] = std::sin(0.01f * float(i) + float(c)) * 0.8f;
    buffer->setFrameLength(frames);
    // Moves the buffer out of the pointer that PcmBuffer::make returned.
    return std::move(*buffer);
}

} // namespace

TEST(AudioFile, WritesAndReadsBackInEachSampleFormat)
{
    struct Case {
        SampleFormat format;
        uint32_t channels;
        double rate;
        // 0 where float32 is stored as float32 and comes back exact; one int16 step, 1/32767,
        // where samples were quantized.
        float tolerance;
    };
    for (const Case& c :
         {Case{SampleFormat::float32, 1, 16000, 0.0f}, Case{SampleFormat::int16, 2, 48000, 1.0f / 32767},
          Case{SampleFormat::float32, 6, 44100, 0.0f}}) {
        parlane::testing::TempDir dir;
        const auto path = dir / "roundtrip.wav";
        const PcmBuffer written = ramp(c.rate, c.channels, 40000); // more than one internal block
        {
            auto file = AudioFile::createForWriting(path, {c.rate, c.channels, c.format});
            file.write(written);
            EXPECT_EQ(file.length(), 40000);
        }
        auto file = AudioFile::openForReading(path);
        EXPECT_EQ(file.length(), 40000);
        EXPECT_EQ(file.fileFormat().commonFormat, c.format);
        // In each case the file reads back as deinterleaved float32 at its own rate and channel
        // count, whatever sample format it stores.
        EXPECT_EQ(file.processingFormat(), (AudioFormat{c.rate, c.channels, SampleFormat::float32, false}));
        // Its capacity of 50000 is above the 40000 frames, so one read takes the whole file.
        auto back = PcmBuffer::make(file.processingFormat(), 50000);
        file.read(*back);
        ASSERT_EQ(back->frameLength(), 40000u);
        for (uint32_t ch = 0; ch < c.channels; ++ch)
            for (uint32_t i = 0; i < 40000; i += 97)
                ASSERT_NEAR(back->sample(ch, i), written.sample(ch, i), c.tolerance) << ch << " " << i;
        // A read at the end of the file leaves the frame length at 0.
        file.read(*back);
        EXPECT_EQ(back->frameLength(), 0u) << "nothing is left after the end";
    }
}

TEST(AudioFile, ReadsIntoAnInterleavedBufferInBlocks)
{
    parlane::testing::TempDir dir;
    const auto path = dir / "blocks.wav";
    const PcmBuffer written = ramp(8000, 2, 1000);
    AudioFile::createForWriting(path, {8000, 2, SampleFormat::float32}).write(written);
    auto file = AudioFile::openForReading(path);
    auto block = PcmBuffer::make({8000, 2, SampleFormat::float32, true}, 600);
    // This read is limited to 400 frames, though the block holds 600.
    file.read(*block, 400);
    EXPECT_EQ(block->frameLength(), 400u);
    // A read with no count fills the block to its capacity: 600 frames, file frames 400 to 999,
    // which ends the file at position 1000. So block frame 599 is file frame 400 + 599 = 999.
    file.read(*block);
    ASSERT_EQ(block->frameLength(), 600u);
    EXPECT_EQ(file.framePosition(), 1000);
    EXPECT_EQ(block->sample(1, 599), written.sample(1, 999));
}

TEST(AudioFile, RefusesWhatIsNotAudio)
{
    parlane::testing::TempDir dir;
    const auto path = dir / "notes.txt";
    std::ofstream(path) << "these are not samples";
    EXPECT_THROW(AudioFile::openForReading(path), AudioFileError);
    EXPECT_THROW(AudioFile::openForReading(dir / "missing.wav"), AudioFileError);
    const auto fifo = dir / "fifo.wav";
    parlane::testing::makeFifo(fifo);
    // Fails if the open blocks on the FIFO, which has no writer. Otherwise it yields the error
    // text, or "opened".
    const auto refusal = parlane::testing::returnsWithoutWaitingOn(fifo, [fifo] {
        try {
            AudioFile::openForReading(fifo);
            return std::string("opened");
        } catch (const AudioFileError& e) {
            return std::string(e.what());
        }
    });
    ASSERT_TRUE(refusal) << "opening waited on the FIFO";
    EXPECT_EQ(*refusal, "The audio file \"fifo.wav\" couldn't be opened: not a regular file");
    auto file = AudioFile::createForWriting(dir / "mono.wav", {16000, 1, SampleFormat::float32});
    // The file is mono and the buffer has two channels.
    EXPECT_THROW(file.write(ramp(16000, 2, 10)), AudioFileError) << "a buffer of another channel count";
}
