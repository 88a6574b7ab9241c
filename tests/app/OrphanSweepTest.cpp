#include "app/OrphanSweep.h"

#include "dictation/AudioRecorder.h"
#include "model/DictationSession.h"
#include "model/RecordSchema.h"
#include "platform/audio/FakeAudioInput.h"
#include "platform/base/Uuid.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace parlane;
using platform::FakeAudioInput;

namespace {

const platform::AudioFormat kStereo48k{48000, 2, platform::SampleFormat::float32, true};

std::string recordingName(const char* suffix = ".wav")
{
    return platform::Uuid::random().toString() + suffix;
}

class OrphanSweep : public ::testing::Test {
protected:
    OrphanSweep() : defaults_("test", library_.path() / "defaults.plist") {}

    void addTake(std::optional<std::filesystem::path> audio)
    {
        context().insert(std::make_shared<DictationSession>(platform::Uuid::random(), std::chrono::system_clock::now(),
                                                            1.0, std::move(audio), "raw", "", "", "", std::nullopt, "",
                                                            std::vector<std::string>{}, false));
        context().save();
    }
    platform::ModelContext& context() { return store_->mainContext(); }
    std::filesystem::path touch(const std::string& name)
    {
        const auto path = folder_ / name;
        std::ofstream(path) << "x";
        return path;
    }

    parlane::testing::ScopedLibrary library_;
    std::filesystem::path folder_ = AudioRecorder::recordingsFolderURL();
    platform::UserDefaults defaults_;
    std::unique_ptr<platform::ModelContainer> store_ = platform::ModelContainer::inMemory(recordSchema());
};

} // namespace

TEST_F(OrphanSweep, RemovesEveryWavFileOnceAndDetachesTheTakes)
{
    const auto a = touch("a.wav");
    const auto b = touch("B.WAV");
    const auto notes = touch("notes.txt");
    const auto leftover = touch("C0FFEE.trimming.wav");
    std::filesystem::create_directory(folder_ / "x.wav");
    std::ofstream(folder_ / "x.wav" / "inside.wav") << "x";
    const auto outside = library_.path() / "elsewhere.wav";
    std::ofstream(outside) << "x";
    std::filesystem::create_symlink(outside, folder_ / "link.wav");
    addTake(a);
    addTake(std::nullopt);

    const auto removed = sweepOrphanRecordings(context(), folder_, defaults_);
    EXPECT_EQ(removed, (std::vector<std::filesystem::path>{b, leftover, a}));
    EXPECT_TRUE(std::filesystem::exists(notes));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "x.wav" / "inside.wav")) << "a folder is not a recording";
    EXPECT_TRUE(std::filesystem::exists(outside)) << "a link's target is not ours";
    for (const auto& take : context().fetch<DictationSession>())
        EXPECT_FALSE(take->audioFileURL());
    EXPECT_TRUE(defaults_.boolForKey(kOrphanSweepDidRunKey));

    touch("later.wav");
    EXPECT_TRUE(sweepOrphanRecordings(context(), folder_, defaults_).empty()) << "not named as a recording of ours";
    EXPECT_TRUE(std::filesystem::exists(folder_ / "later.wav"));
}

TEST_F(OrphanSweep, AFailedFetchRemovesNothingAndLeavesTheFlagUnset)
{
    const auto a = touch("a.wav");
    context().injectFailure(platform::StoreOperation::fetch);
    EXPECT_TRUE(sweepOrphanRecordings(context(), folder_, defaults_).empty());
    EXPECT_TRUE(std::filesystem::exists(a));
    EXPECT_FALSE(defaults_.object(kOrphanSweepDidRunKey));
}

TEST_F(OrphanSweep, LeavesTheFileOfATakeBeingRecorded)
{
    auto input = std::make_shared<FakeAudioInput>(kStereo48k);
    AudioRecorder recorder([input] { return input; }, std::make_shared<platform::UnknownAudioDeviceInfo>());
    const auto recording = recorder.start();
    const auto old = touch("old.wav");
    EXPECT_EQ(sweepOrphanRecordings(context(), folder_, defaults_), (std::vector<std::filesystem::path>{old}));
    EXPECT_TRUE(std::filesystem::exists(recording));
    recorder.stop();
}

TEST_F(OrphanSweep, EveryLaterSweepRemovesTheRecordingsLeftByKilledTakes)
{
    defaults_.set(kOrphanSweepDidRunKey, true); // the Library's first sweep is long past
    const auto killed = touch(recordingName());
    const auto trimming = touch(recordingName(".trimming.wav"));
    // A take that names its recording keeps it, however the path reaches the folder.
    const auto named = touch(recordingName());
    addTake(folder_ / ".." / folder_.filename() / named.filename());
    // Files not named as the recorder names them are not ours to judge.
    const auto memo = touch("voice memo.wav");
    const auto shouting = touch(recordingName(".WAV"));
    const auto text = touch(recordingName(".txt"));
    const auto folder = folder_ / recordingName();
    std::filesystem::create_directory(folder);
    const auto outside = library_.path() / "elsewhere.wav";
    std::ofstream(outside) << "x";
    const auto link = folder_ / recordingName();
    std::filesystem::create_symlink(outside, link);

    context().injectFailure(platform::StoreOperation::fetch, 1);
    EXPECT_TRUE(sweepOrphanRecordings(context(), folder_, defaults_).empty()) << "references unknown";
    EXPECT_TRUE(std::filesystem::exists(killed));

    std::vector<std::filesystem::path> expected{killed, trimming};
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    EXPECT_EQ(sweepOrphanRecordings(context(), folder_, defaults_), expected);
    for (const auto& kept : {named, memo, shouting, text, folder, outside})
        EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    ASSERT_EQ(context().fetch<DictationSession>().size(), 1u);
    EXPECT_TRUE(context().fetch<DictationSession>()[0]->audioFileURL()) << "only the first sweep detaches";

    EXPECT_TRUE(sweepOrphanRecordings(context(), folder_, defaults_).empty());
}

TEST_F(OrphanSweep, LeavesARecordingUntilItsRecorderGoes)
{
    defaults_.set(kOrphanSweepDidRunKey, true);
    auto input = std::make_shared<FakeAudioInput>(kStereo48k);
    auto recorder = std::make_unique<AudioRecorder>([input] { return input; },
                                                    std::make_shared<platform::UnknownAudioDeviceInfo>());
    const auto recording = recorder->start();
    EXPECT_TRUE(sweepOrphanRecordings(context(), folder_, defaults_).empty());
    // Stopped, the take still trims and transcribes the file.
    recorder->stop();
    EXPECT_TRUE(sweepOrphanRecordings(context(), folder_, defaults_).empty());
    EXPECT_TRUE(std::filesystem::exists(recording));

    // A take killed before it deleted its recording: nothing holds the file any more.
    recorder.reset();
    EXPECT_EQ(sweepOrphanRecordings(context(), folder_, defaults_), (std::vector<std::filesystem::path>{recording}));
}
