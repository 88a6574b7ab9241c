/*
 * Drives AudioRecorder against a FakeAudioInput that a test feeds by hand, a ManualClock and a
 * temporary library folder. It checks the written file, the level stream, channel mixing, pause
 * timing and start failures. Each test builds a Rig, takes levels() before start(), feeds buffers
 * and calls stop(). It then drains the levels, so the stream has reached its end by the time it is
 * read. One test uses a real clock and a scripted input that delivers from a capture thread. The
 * thread-limit case runs as a child process that the last test starts and watches for its "ended"
 * line.
 */
#include "dictation/AudioRecorder.h"
#include "support/platform/async/ManualClock.h"
#include "platform/async/Result.h"
#include "platform/audio/AudioFile.h"
#include "support/platform/audio/FakeAudioInput.h"
#include "support/ChildTest.h"
#include "support/Started.h"
#include "support/TempDir.h"
#include "support/ThreadLimit.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <optional>
#include <system_error>

using namespace parlane;
using platform::AudioFormat;
using platform::FakeAudioInput;
using platform::PcmBuffer;
using parlane::testing::Started;
using parlane::testing::waitUntil;

namespace {

// The input format most tests record from: 48 kHz, two float32 channels, which the recorder must
// turn into a 16 kHz mono file.
const AudioFormat kStereo48k{48000, 2, platform::SampleFormat::float32, true};

// Everything one recorder needs, with a temporary library and a clock that moves only when a test
// advances it.
struct Rig {
    // Members are built in declaration order, so library, folders, clock and inUse exist before
    // the recorder that takes them, and input is made before the recorder's factory can hand it
    // out. The factory captures this and returns the same input on every call, which lets the test
    // feed and inspect the input the recorder opened. device becomes the fixed channel description
    // the recorder reads.
    explicit Rig(AudioFormat format, std::optional<platform::InputDeviceDescription> device = std::nullopt)
        : input(std::make_shared<FakeAudioInput>(format)),
          recorder([this] { return input; }, std::make_shared<platform::FixedAudioDeviceInfo>(std::move(device)), clock,
                   folders, inUse)
    {
    }
    parlane::testing::TempDir library;
    const platform::Library folders{library.path()};
    platform::ManualClock clock;
    std::shared_ptr<RecordingsInUse> inUse = std::make_shared<RecordingsInUse>();
    std::shared_ptr<FakeAudioInput> input;
    AudioRecorder recorder;
};

// Reads a level stream to its end on a coroutine and returns every value in order. It waits
// through waitUntil for the coroutine to finish, so the tests call it after stop(), when the
// stream has an end to reach.
std::vector<float> drain(platform::AsyncStream<float> stream)
{
    auto read = [](platform::AsyncStream<float> s) -> QCoro::Task<std::vector<float>> {
        std::vector<float> all;
        // next() gives an empty optional once the stream ends, which ends the loop.
        while (auto value = co_await s.next())
            all.push_back(*value);
        co_return all;
    };
    Started readAll(read(std::move(stream)));
    EXPECT_TRUE(waitUntil([&] { return readAll.ended(); }, "the stream to end"));
    return readAll.get();
}

} // namespace

TEST(AudioRecorder, ConvertsStereo48kBuffersToA16kMonoFloatFileWithOneLevelEach)
{
    Rig rig(kStereo48k);
    // levels() is taken before start() so the stream sees every buffer of the take.
    auto levels = rig.recorder.levels();
    const auto url = rig.recorder.start();
    EXPECT_EQ(url.parent_path(), AudioRecorder::recordingsFolderURL(rig.folders));
    // A 36-character stem plus the four characters of ".wav".
    EXPECT_EQ(url.filename().string().size(), 36u + 4u);
    EXPECT_EQ(url.extension(), ".wav");
    // 4096 frames at 48 kHz are 4096 × 16000 / 48000 ≈ 1365.3 frames at 16 kHz; the expected 1366
    // is that rounded up.
    EXPECT_EQ(AudioRecorder::outputCapacity(48000, 4096), 1366u);
    EXPECT_FALSE(rig.recorder.channelMix()); // two channels go to the converter as they are

    constexpr int kBuffers = 12;
    for (int i = 0; i < kBuffers; ++i) {
        ASSERT_TRUE(rig.input->feed(FakeAudioInput::tone(kStereo48k, 4096, 440, 0.5f, uint64_t(i) * 4096)));
        if (i == 5) { // a buffer of no frames: no level, nothing written
            ASSERT_TRUE(rig.input->feed(*PcmBuffer::make(kStereo48k, 16)));
        }
    }
    const auto stopped = rig.recorder.stop();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->url, url);
    EXPECT_FALSE(rig.input->isRunning());

    // A 440 Hz sine of amplitude 0.5 has an RMS of 0.5/√2 ≈ 0.354, which each level must match.
    // The 16-frame buffer with no frames in use adds none, so there are exactly 12 levels.
    const auto all = drain(levels);
    ASSERT_EQ(all.size(), size_t(kBuffers));
    for (float level : all)
        EXPECT_NEAR(level, 0.5f / std::sqrt(2.0f), 0.01f);

    auto file = platform::AudioFile::openForReading(url);
    EXPECT_EQ(file.fileFormat().sampleRate, 16000);
    EXPECT_EQ(file.fileFormat().channelCount, 1u);
    EXPECT_EQ(file.fileFormat().commonFormat, platform::SampleFormat::float32);
    // A third of the input frames, less what the resampler still holds; every buffer fed before stop() is in,
    // so the file is longer than all but the last buffer could make.
    const double third = kBuffers * 4096 / 3.0;
    // 12 × 4096 = 49152 input frames make at most 16384 output frames. 11 × 1366 = 15026 is the
    // most eleven buffers could yield, so a longer file shows the twelfth buffer was written.
    EXPECT_GT(file.length(), (kBuffers - 1) * 1366);
    EXPECT_LE(file.length(), third + 1);
}

TEST(AudioRecorder, ChoosesTheChannelsToMix)
{
    using Description = platform::InputDeviceDescription;
    // Turns a list of C strings into optional names, with nullptr standing for a channel that has
    // no name.
    auto names = [](std::initializer_list<const char*> list) {
        std::vector<std::optional<std::string>> out;
        for (const char* name : list)
            out.push_back(name ? std::optional<std::string>(name) : std::nullopt);
        return out;
    };
    struct Case {
        const char* what;
        uint32_t channels;
        std::optional<Description> device;
        std::optional<std::vector<int>> mix;
    };
    // Device channels are counted from 1 and the expected mix from 0, so the pair (3, 4) becomes
    // {2, 3}. Loopback-named channels are left out whatever their case or spacing. When the pair
    // loses both channels, every channel is a loop, or the pair lies outside the channel count,
    // the mix falls back to {0, 1}. Two channels need no mix at all.
    const std::vector<Case> cases = {
        {"two channels: no mix", 2, std::nullopt, std::nullopt},
        {"no device information", 3, std::nullopt, std::vector<int>{0, 1}},
        {"loopback channels 7 and 8", 8,
         Description{names({"In 1", "In 2", nullptr, "", "In 5", "In 6", "Loopback L", "Loopback R"}), std::nullopt},
         std::vector<int>{0, 1}},
        {"preferred pair 3, 4", 4, Description{{}, std::pair<uint32_t, uint32_t>{3, 4}}, std::vector<int>{2, 3}},
        {"pair naming a loopback channel", 4,
         Description{names({"Mic", "Mic", "Mic", "loop back"}), std::pair<uint32_t, uint32_t>{3, 4}},
         std::vector<int>{2}},
        {"neither of the pair qualifies", 4,
         Description{names({"Mic", "Mic", "LOOP", "Loop"}), std::pair<uint32_t, uint32_t>{3, 4}},
         std::vector<int>{0, 1}},
        {"every channel a loop", 3, Description{names({"LOOP 1", "LOOP 2", "LOOP 3"}), std::nullopt},
         std::vector<int>{0, 1}},
        {"a pair outside the channels", 4, Description{{}, std::pair<uint32_t, uint32_t>{9, 0}},
         std::vector<int>{0, 1}},
    };
    for (const auto& c : cases) {
        platform::FixedAudioDeviceInfo info(c.device);
        EXPECT_EQ(AudioRecorder::chooseChannelMix(c.channels, info), c.mix) << c.what;
    }
}

// The preferred pair (3, 4) selects channels 2 and 3, whose 0.2 and 0.4 average to 0.3 on every
// frame, so the one level is 0.3. The 0.9 on channels 0 and 1 would raise it if they leaked into
// the mix.
TEST(AudioRecorder, MixesTheChosenChannelsOfEachBufferToMono)
{
    const AudioFormat four{48000, 4, platform::SampleFormat::float32, true};
    platform::InputDeviceDescription device{{}, std::pair<uint32_t, uint32_t>{3, 4}};
    Rig rig(four, device);
    auto levels = rig.recorder.levels();
    rig.recorder.start();
    EXPECT_EQ(rig.recorder.channelMix(), (std::vector<int>{2, 3}));
    auto buffer = *PcmBuffer::make(four, 4096);
    // Samples are interleaved: frame i starts at i × 4 in channel 0's data.
    for (uint32_t i = 0; i < 4096; ++i) {
        float* frame = buffer.floatChannelData(0) + i * 4;
        frame[0] = 0.9f; // channels outside the mix must not leak in
        frame[1] = 0.9f;
        frame[2] = 0.2f;
        frame[3] = 0.4f;
    }
    // make() leaves the buffer with no frames in use, as the 16-frame buffer above shows, so the
    // filled 4096 frames are marked here.
    buffer.setFrameLength(4096);
    rig.input->feed(std::move(buffer));
    rig.recorder.stop();
    const auto all = drain(levels);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NEAR(all[0], 0.3f, 1e-5f);

    // mixToMono gives none when any chosen index lies outside 0..3, including -1, or when no
    // channel is chosen.
    auto mono = AudioRecorder::mixToMono(*PcmBuffer::make(four, 8), {1, 4});
    EXPECT_FALSE(mono) << "a channel past the buffer's count";
    EXPECT_FALSE(AudioRecorder::mixToMono(*PcmBuffer::make(four, 8), {}));
    EXPECT_FALSE(AudioRecorder::mixToMono(*PcmBuffer::make(four, 8), {-1}));
}

// Recorded time is the 4 s before the pause plus the 6 s after the resume. The 5 s spent paused
// are left out, giving 10 s.
TEST(AudioRecorder, DurationCountsOnlyTimeSpentRecording)
{
    Rig rig(kStereo48k);
    rig.recorder.start();
    auto feed = [&] { return rig.input->feed(FakeAudioInput::tone(kStereo48k, 4096, 440, 0.5f)); };
    rig.clock.advance(4.0);
    ASSERT_TRUE(feed());
    rig.recorder.pause();
    rig.recorder.pause(); // a second pause changes nothing
    EXPECT_TRUE(rig.recorder.isPaused());
    EXPECT_FALSE(feed()) << "a paused input delivers nothing";
    rig.clock.advance(5.0);
    rig.recorder.resume();
    EXPECT_FALSE(rig.recorder.isPaused());
    rig.recorder.resume(); // a resume without a pause changes nothing
    rig.clock.advance(6.0);
    ASSERT_TRUE(feed());
    const auto stopped = rig.recorder.stop();
    ASSERT_TRUE(stopped);
    EXPECT_NEAR(stopped->duration, 10.0, 1e-9);
    EXPECT_EQ(rig.recorder.state(), AudioRecorder::State::stopped);
    EXPECT_FALSE(rig.recorder.stop()) << "a second stop returns none";
}

// Only the 3 s before the pause count; the 30 s spent paused do not, and stop() also clears the
// paused flag.
TEST(AudioRecorder, StopWhilePausedReturnsTheDurationUpToThePause)
{
    Rig rig(kStereo48k);
    rig.recorder.start();
    rig.clock.advance(3.0);
    rig.input->feed(FakeAudioInput::tone(kStereo48k, 4096, 440, 0.5f));
    rig.recorder.pause();
    rig.clock.advance(30.0);
    const auto stopped = rig.recorder.stop();
    ASSERT_TRUE(stopped);
    EXPECT_NEAR(stopped->duration, 3.0, 1e-9);
    EXPECT_FALSE(rig.recorder.isPaused());
    // A recorder that was never started, built with no input factory and unknown device
    // information.
    EXPECT_FALSE(
        AudioRecorder(nullptr, std::make_shared<platform::UnknownAudioDeviceInfo>(), rig.clock, rig.folders, rig.inUse)
            .stop())
        << "an idle recorder returns none";
}

// Each block uses its own Rig, so every failed start is checked on a fresh recorder.
TEST(AudioRecorder, StartFailures)
{
    {
        // No converter to 16 kHz mono exists for a rate of 0.
        Rig rig(AudioFormat{0, 2, platform::SampleFormat::float32, true});
        try {
            rig.recorder.start();
            FAIL() << "no error";
        } catch (const RecorderError& error) {
            EXPECT_EQ(error.code(), RecorderError::Code::formatConversionUnsupported);
            EXPECT_STREQ(error.what(),
                         "This computer's audio input can't be recorded. Pick a different input device in the "
                         "desktop's sound settings.");
        }
        EXPECT_EQ(rig.recorder.state(), AudioRecorder::State::idle);
    }
    {
        Rig rig(kStereo48k);
        // The fake input's next start throws, and start() lets that AudioInputError through with
        // the recorder left idle.
        rig.input->failNextStart("device gone");
        EXPECT_THROW(rig.recorder.start(), platform::AudioInputError);
        EXPECT_EQ(rig.recorder.state(), AudioRecorder::State::idle);
    }
    {
        // The recordings folder cannot exist: a file stands where it would be.
        Rig rig(kStereo48k);
        // A plain file at the Recordings path inside the library stands where start() needs a
        // folder.
        const auto parlane = rig.library.path() / "Application Support" / "Parlane";
        std::filesystem::create_directories(parlane);
        std::ofstream(parlane / "Recordings") << "not a folder";
        EXPECT_THROW(rig.recorder.start(), platform::AudioFileError);
        // The failed folder step leaves no input running.
        EXPECT_FALSE(rig.input->isRunning());
    }
}

// Only the stream from the latest levels() call gets levels. second sees the one buffer and ends
// at stop(), while first is neither fed nor ended.
TEST(AudioRecorder, ALevelStreamReadEarlierIsNoLongerFed)
{
    Rig rig(kStereo48k);
    auto first = rig.recorder.levels();
    auto second = rig.recorder.levels();
    rig.recorder.start();
    rig.input->feed(FakeAudioInput::tone(kStereo48k, 4096, 440, 0.5f));
    rig.recorder.stop();
    EXPECT_EQ(drain(second).size(), 1u);
    EXPECT_FALSE(first.isEnded());
}

// A real SystemClock and a scripted FakeAudioInput deliver buffers from a capture thread, and each
// level must land in order.
TEST(AudioRecorder, BuffersFromTheCaptureThreadArriveInOrder)
{
    parlane::testing::TempDir library;
    std::vector<PcmBuffer> script;
    // Each buffer's amplitude tells its place.
    for (int i = 1; i <= 40; ++i)
        script.push_back(FakeAudioInput::tone(kStereo48k, 4096, 1000, 0.01f * i, uint64_t(i) * 4096));
    auto input = std::make_shared<FakeAudioInput>(kStereo48k, std::move(script));
    platform::SystemClock clock;
    const auto inUse = std::make_shared<RecordingsInUse>();
    AudioRecorder recorder([input] { return input; }, std::make_shared<platform::UnknownAudioDeviceInfo>(), clock,
                           platform::Library{library.path()}, inUse);
    auto levels = recorder.levels();
    recorder.start();
    // Stop only after the input has delivered its whole script, so all 40 buffers reach the
    // recorder.
    input->waitForScript();
    recorder.stop();
    const auto all = drain(levels);
    ASSERT_EQ(all.size(), 40u);
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_NEAR(all[i], 0.01f * float(i + 1) / std::sqrt(2.0f), 1e-3f) << i;
}

// Run by the next test as a process of its own, whose address space it may limit.
TEST(AudioRecorderChild, DISABLED_MeetsAThreadLimit)
{
    // Optional so the Rig can be built inside the limit's scope yet still be used after it ends.
    std::optional<Rig> rig;
    {
        // No thread can be made while limit lives, and both the Rig and the start fall inside its
        // scope.
        const parlane::testing::ThreadLimit limit;
        rig.emplace(kStereo48k); // as a take makes its recorder
        // start() reports the failed thread as std::system_error and leaves nothing half made: the
        // recorder is idle, the input was never started and no file was created.
        EXPECT_THROW(rig->recorder.start(), std::system_error);
        EXPECT_EQ(rig->recorder.state(), AudioRecorder::State::idle);
        EXPECT_EQ(rig->input->startCount(), 0) << "nothing was opened";
        EXPECT_TRUE(std::filesystem::is_empty(AudioRecorder::recordingsFolderURL(rig->folders)));
        EXPECT_FALSE(rig->recorder.stop());
    }
    // Threads can be made again: the same recorder records.
    auto levels = rig->recorder.levels();
    // The recorder built under the limit starts normally once the limit is gone.
    rig->recorder.start();
    ASSERT_TRUE(rig->input->feed(FakeAudioInput::tone(kStereo48k, 4096, 440, 0.5f)));
    ASSERT_TRUE(rig->recorder.stop());
    EXPECT_EQ(drain(levels).size(), 1u);
    std::cout << "ended" << std::endl;
}

// A take's recorder is made and started while the system makes no more threads: the start fails with the reason,
// nothing half-made stays, and the program goes on.
TEST(AudioRecorder, UnderAThreadLimitOnlyTheStartFailsAndLeavesNothing)
{
    // Runs the disabled test above in its own process. "ended" appears only if no ASSERT there
    // stopped it early, and endsWithSuccess also catches failed EXPECTs.
    parlane::testing::ChildTest child("AudioRecorderChild.DISABLED_MeetsAThreadLimit", {});
    EXPECT_FALSE(child.waitFor("ended").empty()) << child.output();
    EXPECT_TRUE(child.endsWithSuccess()) << child.output();
}
