// Real capture through PortAudio and ALSA without a sound card: a child process of this test binary runs with a
// HOME whose ".asoundrc" makes ALSA's default PCM the "file" plugin, reading raw samples the test wrote (the
// null device has no clock, so capture runs faster than real time; the test checks content, not duration).

#include "dictation/AudioRecorder.h"
#include "dictation/Permissions.h"
#include "platform/async/Result.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/PortAudioInput.h"
#include "platform/audio/SoundPlayer.h"
#include "platform/log/LogCapture.h"
#include "support/Started.h"
#include "support/TempDir.h"
#include "support/ThreadLimit.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <atomic>
#include <cmath>
#include <fstream>
#include <numbers>

using namespace parlane;
using parlane::testing::Started;
using parlane::testing::waitUntil;

namespace {

constexpr double kDeviceRate = 44100; // ALSA's default rate for the file plugin
constexpr float kAmplitude = 0.5f;
constexpr double kTone = 440;

// Runs one disabled test of this binary in a child process with `home` as HOME; returns its exit code and output.
// The child records into the Library folder childLibrary() names there.
std::pair<int, QString> runChild(const char* test, const std::filesystem::path& home)
{
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.string()));
    env.insert("PARLANE_CAPTURE_CHILD", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", QString("--gtest_filter=RealCaptureChild.DISABLED_") + test});
    child.waitForFinished(120000);
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1, QString(child.readAll())};
}

// The Library folder of a child: "Library" in its HOME.
platform::Library childLibrary()
{
    return {std::filesystem::path(std::getenv("HOME")) / "Library"};
}

void writeAsoundrc(const std::filesystem::path& home, const std::filesystem::path& infile)
{
    std::ofstream(home / ".asoundrc") << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n"
                                      << "  infile \"" << infile.string() << "\"\n  format \"raw\"\n}\n";
}

} // namespace

TEST(RealCapture, RecordsAToneThroughPortAudioAndPlaysTheSounds)
{
    parlane::testing::TempDir home;
    // 20 s of a stereo float tone at the device's rate, interleaved as the recorder opens the device.
    const auto infile = home / "input.raw";
    {
        std::ofstream raw(infile, std::ios::binary);
        for (int i = 0; i < 20 * int(kDeviceRate); ++i) {
            const float v = kAmplitude * float(std::sin(2 * std::numbers::pi * kTone * i / kDeviceRate));
            raw.write(reinterpret_cast<const char*>(&v), sizeof v);
            raw.write(reinterpret_cast<const char*>(&v), sizeof v);
        }
    }
    writeAsoundrc(home.path(), infile);
    const auto [code, output] = runChild("RecordsTheInput", home.path());
    EXPECT_EQ(code, 0) << output.toStdString();
}

// The capture thread the system will not make (a process limit) fails the start with the reason and leaves the
// device as it was: a later start captures.
TEST(RealCapture, AnInputStartedUnderAThreadLimitFailsWithItsReasonAndStartsLater)
{
    parlane::testing::TempDir home;
    const auto infile = home / "input.raw";
    // Two seconds of stereo float silence at the device's rate.
    std::ofstream(infile, std::ios::binary) << std::string(size_t(2 * kDeviceRate) * 2 * sizeof(float), '\0');
    writeAsoundrc(home.path(), infile);
    const auto [code, output] = runChild("StartsUnderAThreadLimit", home.path());
    EXPECT_EQ(code, 0) << output.toStdString();
}

TEST(RealCapture, WithoutAnInputAccessIsDeniedAndStartFails)
{
    // A HOME without ".asoundrc": on a machine without a sound card ALSA then has no input device.
    std::ifstream cards("/proc/asound/cards");
    std::string first;
    if (cards && std::getline(cards, first) && first.find("no soundcards") == std::string::npos)
        GTEST_SKIP() << "this machine has a sound card";
    parlane::testing::TempDir home;
    const auto [code, output] = runChild("HasNoInput", home.path());
    EXPECT_EQ(code, 0) << output.toStdString();
}

TEST(RealCaptureChild, DISABLED_RecordsTheInput)
{
    ASSERT_TRUE(std::getenv("PARLANE_CAPTURE_CHILD"));
    Permissions permissions{Permissions::defaultInput()};
    Started access(permissions.microphoneAccess());
    ASSERT_TRUE(waitUntil([&] { return access.ended(); }, "the microphone access"));
    EXPECT_EQ(access.get(), MicrophonePermission::Access::granted);

    platform::SystemClock clock;
    const auto inUse = std::make_shared<RecordingsInUse>();
    AudioRecorder recorder(clock, childLibrary(), inUse);
    auto levels = recorder.levels();
    const auto url = recorder.start();
    auto firstLevels = [](platform::AsyncStream<float> stream) -> QCoro::Task<std::vector<float>> {
        std::vector<float> seen;
        // Twelve buffers of 4,096 frames: more than the half second of output the checks below read.
        while (seen.size() < 12)
            if (auto level = co_await stream.next())
                seen.push_back(*level);
            else
                break;
        co_return seen;
    };
    Started firstRead(firstLevels(levels));
    ASSERT_TRUE(waitUntil([&] { return firstRead.ended(); }, "the first twelve levels"));
    const auto seen = firstRead.get();
    const auto stopped = recorder.stop();
    ASSERT_TRUE(stopped);
    ASSERT_EQ(seen.size(), 12u);
    const float toneRms = kAmplitude / std::sqrt(2.0f);
    for (float level : seen)
        EXPECT_NEAR(level, toneRms, 0.03f * toneRms);

    auto file = platform::AudioFile::openForReading(url);
    EXPECT_EQ(file.fileFormat().sampleRate, 16000);
    EXPECT_EQ(file.fileFormat().channelCount, 1u);
    EXPECT_EQ(file.fileFormat().commonFormat, platform::SampleFormat::float32);
    ASSERT_GE(file.length(), 9000);
    // Half a second after the resampler settled.
    auto buffer = *platform::PcmBuffer::make(file.processingFormat(), 9000);
    file.read(buffer);
    const float* s = buffer.floatChannelData(0) + 1000;
    double sum = 0;
    int crossings = 0;
    for (int i = 0; i < 8000; ++i) {
        sum += double(s[i]) * s[i];
        if (i > 0 && (s[i - 1] < 0) != (s[i] < 0))
            ++crossings;
    }
    EXPECT_NEAR(std::sqrt(sum / 8000), toneRms, 0.03 * toneRms);
    EXPECT_NEAR(crossings / 2.0 / 0.5, kTone, 0.03 * kTone);

    platform::LogCapture sounds;
    platform::PortAudioSoundPlayer player(std::filesystem::path(PARLANE_SHIPPED_RESOURCES) / "sounds");
    player.play("Tink");
    player.play("Pop");
    // The player plays one sound after another: a name it refuses, queued last, is logged once both have played.
    player.play("../end");
    ASSERT_TRUE(waitUntil([&] { return sounds.contains("Unknown sound: ../end"); }, "the two sounds to be played"));
    EXPECT_EQ(sounds.messages("sounds"), std::vector<std::string>{"Unknown sound: ../end"}) << "a sound failed";
}

TEST(RealCaptureChild, DISABLED_HasNoInput)
{
    ASSERT_TRUE(std::getenv("PARLANE_CAPTURE_CHILD"));
    Permissions permissions{Permissions::defaultInput()};
    Started checked(permissions.microphoneStatus());
    ASSERT_TRUE(waitUntil([&] { return checked.ended(); }, "the microphone check"));
    const MicrophoneStatus status = checked.get();
    EXPECT_EQ(status.access, MicrophonePermission::Access::denied);
    // PortAudio's own account of the missing input, not a permission.
    EXPECT_TRUE(status.cause.starts_with("No audio input device is available.") ||
                status.cause.starts_with("The audio input could not be opened: "))
        << status.cause;
    platform::SystemClock clock;
    const auto inUse = std::make_shared<RecordingsInUse>();
    AudioRecorder recorder(clock, childLibrary(), inUse);
    EXPECT_THROW(recorder.start(), platform::AudioInputError);
}

TEST(RealCaptureChild, DISABLED_StartsUnderAThreadLimit)
{
    ASSERT_TRUE(std::getenv("PARLANE_CAPTURE_CHILD"));
    const auto input = platform::PortAudioInput::openDefault();
    std::atomic<int> buffers{0};
    {
        const parlane::testing::ThreadLimit limit;
        try {
            input->start([&](platform::PcmBuffer) { ++buffers; });
            ADD_FAILURE() << "started without a capture thread";
        } catch (const platform::AudioInputError& error) {
            EXPECT_STREQ(error.what(), "The audio input could not be started: Resource temporarily unavailable");
        }
    }
    input->start([&](platform::PcmBuffer) { ++buffers; });
    EXPECT_TRUE(waitUntil([&] { return buffers >= 2; }, "two captured buffers"));
    input->stop();
}
