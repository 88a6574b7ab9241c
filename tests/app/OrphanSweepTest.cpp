/*
 * Tests `sweepOrphanRecordings`, which takes the store's context, the recordings folder, the
 * defaults, the Library path and the set of recordings in use, and returns the paths it removed,
 * sorted by file name. While `kOrphanSweepDidRunKey` is unset, a sweep is a first sweep. It clears
 * every take's audio path and removes every file named as the recorder names its recordings. After
 * that, later sweeps remove only such files that no take names and no live recorder holds. The
 * tests also show when the sweep removes nothing: a failed fetch, a linked folder or a Library
 * locked by another process.
 */
#include "app/OrphanSweep.h"

#include "app/SingleInstance.h"
#include "dictation/AudioRecorder.h"
#include "model/DictationSession.h"
#include "model/RecordSchema.h"
#include "support/platform/audio/FakeAudioInput.h"
#include "platform/base/Uuid.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/LogCapture.h"
#include "platform/store/ModelContainer.h"
#include "support/ChildTest.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace parlane;
using platform::FakeAudioInput;

namespace {

// Forty-eight kHz, two channels of float32, for the fake input the recorders open.
const platform::AudioFormat kStereo48k{48000, 2, platform::SampleFormat::float32, true};

// A random UUID with a suffix is the shape the sweep counts as the recorder's own. Other suffixes
// or names are left alone.
std::string recordingName(const char* suffix = ".wav")
{
    return platform::Uuid::random().toString() + suffix;
}

class OrphanSweep : public ::testing::Test {
protected:
    // The defaults file lives in the test's own Library, so each test starts with the flag unset.
    OrphanSweep() : defaults_("test", library_.path() / "defaults.plist") {}

    // A take with or without a recording path, saved so that the sweep's fetch sees it.
    void addTake(std::optional<std::filesystem::path> audio)
    {
        context().insert(std::make_shared<DictationSession>(platform::Uuid::random(), std::chrono::system_clock::now(),
                                                            1.0, std::move(audio), "raw", "", "", "", std::nullopt, "",
                                                            std::vector<std::string>{}, false));
        context().save();
    }
    platform::ModelContext& context() { return store_->mainContext(); }
    std::vector<std::filesystem::path> sweep()
    {
        // `inUse_` is the set that live recorders share, so a file a recorder holds is skipped.
        return sweepOrphanRecordings(context(), folder_, defaults_, library_.path(), *inUse_);
    }
    std::filesystem::path touch(const std::string& name)
    {
        const auto path = folder_ / name;
        // One byte is enough for a file that the sweep can see and remove.
        std::ofstream(path) << "x";
        return path;
    }

    parlane::testing::TempDir library_;
    const platform::Library folders_{library_.path()};
    // The declaration order matters here: `library_` must exist before `folders_`, and `folders_`
    // before `folder_`, since each is built from the one before.
    std::filesystem::path folder_ = AudioRecorder::recordingsFolderURL(folders_);
    platform::UserDefaults defaults_;
    std::shared_ptr<RecordingsInUse> inUse_ = std::make_shared<RecordingsInUse>();
    std::unique_ptr<platform::ModelContainer> store_ = platform::ModelContainer::inMemory(recordSchema());
};

} // namespace

TEST_F(OrphanSweep, TheFirstSweepDetachesEveryTakeAndRemovesOnlyRecordingsNamedAsOurs)
{
    const auto named = touch(recordingName());
    const auto killed = touch(recordingName());
    const auto leftover = touch(recordingName(".trimming.wav"));
    // Not named as the recorder names its files: someone else's, first sweep or not.
    const auto song = touch("song.wav");
    const auto shouting = touch("B.WAV");
    const auto notes = touch("notes.txt");
    // A directory with a recorder-style name, and below it a symlink with such a name, must both
    // survive, as must "x.wav", whose name is not a UUID.
    std::filesystem::create_directory(folder_ / recordingName());
    std::ofstream(folder_ / "x.wav") << "x";
    const auto outside = library_.path() / "elsewhere.wav";
    std::ofstream(outside) << "x";
    std::filesystem::create_symlink(outside, folder_ / recordingName());
    addTake(named);
    addTake(std::nullopt);

    // The first sweep removes the named take's file along with the unnamed ones. Being named by a
    // take does not protect a file on a first sweep.
    std::vector<std::filesystem::path> expected{named, killed, leftover};
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    EXPECT_EQ(sweep(), expected);
    for (const auto& kept : {song, shouting, notes, folder_ / "x.wav", outside})
        EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
    // Every take's audio path is cleared on the first sweep.
    for (const auto& take : context().fetch<DictationSession>())
        EXPECT_FALSE(take->audioFileURL());
    EXPECT_TRUE(defaults_.boolForKey(kOrphanSweepDidRunKey));
    // The first sweep records itself twice: in the defaults and as a marker file in the recordings
    // folder.
    EXPECT_TRUE(std::filesystem::exists(folder_ / kFirstSweepMarkName));
}

TEST_F(OrphanSweep, DefaultsMovedAsideDoNotBringTheFirstSweepBack)
{
    EXPECT_TRUE(sweep().empty());
    const auto kept = touch(recordingName());
    addTake(kept);
    // The defaults file turns unreadable: the next start moves it aside, and the flag goes with it.
    std::ofstream(defaults_.file(), std::ios::trunc) << "not a property list";
    platform::UserDefaults reread("test", defaults_.file());
    ASSERT_FALSE(reread.object(kOrphanSweepDidRunKey));

    // The take and its file survive. Losing the flag alone does not make a second first sweep.
    EXPECT_TRUE(sweepOrphanRecordings(context(), folder_, reread, library_.path(), *inUse_).empty());
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_EQ(context().fetch<DictationSession>().at(0)->audioFileURL(), kept) << "the take still names it";
}

TEST_F(OrphanSweep, ALinkedRecordingsFolderIsNotOursToClean)
{
    parlane::testing::TempDir elsewhere;
    const auto song = elsewhere / "song.wav";
    const auto named = elsewhere / recordingName();
    std::ofstream(song) << "x";
    std::ofstream(named) << "x";
    std::filesystem::remove(folder_);
    // The recordings folder is replaced by a link to another directory. Neither a first nor a
    // later sweep follows it, and each logs why.
    std::filesystem::create_directory_symlink(elsewhere.path(), folder_);
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first);
        defaults_.set(kOrphanSweepDidRunKey, !first);
        platform::LogCapture log;
        EXPECT_TRUE(sweep().empty());
        EXPECT_TRUE(std::filesystem::exists(song));
        EXPECT_TRUE(std::filesystem::exists(named));
        EXPECT_TRUE(log.contains("the recordings folder " + folder_.string() +
                                 " is a symbolic link; what it leads to is not ours to clean"));
    }
}

TEST_F(OrphanSweep, NothingIsRemovedWhileAnotherProcessHoldsTheLibrary)
{
    defaults_.set(kOrphanSweepDidRunKey, true);
    // What a take of the other process is recording.
    const auto recording = touch(recordingName());
    {
        // A child process runs the disabled `SingleInstanceChild` test, which holds the Library's
        // lock. The test waits for its "ready" line before sweeping.
        parlane::testing::ChildTest running("SingleInstanceChild.DISABLED_HoldsTheLibrary",
                                            {{"PARLANE_CHILD_LIBRARY", library_.path().string()},
                                             {"PARLANE_CHILD_ROLE", "runs"}});
        ASSERT_FALSE(running.waitFor("ready").empty()) << running.output();
        for (const bool first : {false, true}) {
            defaults_.set(kOrphanSweepDidRunKey, !first);
            platform::LogCapture log;
            EXPECT_TRUE(sweep().empty());
            EXPECT_TRUE(std::filesystem::exists(recording));
            EXPECT_TRUE(log.contains("another process holds the lock of " + library_.path().string() +
                                     "; its recordings are left alone"));
        }
        // The flag is restored to true before the child ends, so the final sweep is a later sweep.
        defaults_.set(kOrphanSweepDidRunKey, true);
    }
    // Its own lock does not hold this process back, and what the killed process left is an orphan now.
    SingleInstance own(library_.path(), std::nullopt, nullptr, 1);
    ASSERT_EQ(own.start(), SingleInstance::Role::primary);
    EXPECT_EQ(sweep(), (std::vector<std::filesystem::path>{recording}));
}

// A full disk takes the lock's process line, which the holder does not need to know its own lock: the sweep that
// frees room runs.
TEST_F(OrphanSweep, AFullLibraryStillSweepsTheRecordingsOfItsOwnProcess)
{
    defaults_.set(kOrphanSweepDidRunKey, true);
    parlane::testing::SmallDisk disk(library_.path());
    // The test is skipped where no small disk can be made, with the reason reported.
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    std::filesystem::create_directories(folder_);
    const auto killed = touch(recordingName());
    disk.fill();
    SingleInstance own(library_.path(), std::nullopt, nullptr, 1);
    ASSERT_EQ(own.start(), SingleInstance::Role::primary);
    // A lock file of size 0 proves the full disk kept out the process line. The sweep must still
    // treat the lock as this process's own.
    ASSERT_EQ(std::filesystem::file_size(library_.path() / SingleInstance::kLockFileName), 0u)
        << "the disk had room for the process line";
    EXPECT_EQ(sweep(), (std::vector<std::filesystem::path>{killed}));
}

TEST_F(OrphanSweep, AFailedFetchRemovesNothingAndLeavesTheFlagUnset)
{
    const auto a = touch(recordingName());
    // With the fetch failing, the sweep can't know which takes name which files. It removes
    // nothing and leaves the flag unset, so the next start tries the first sweep again.
    context().injectFailure(platform::StoreOperation::fetch);
    EXPECT_TRUE(sweep().empty());
    EXPECT_TRUE(std::filesystem::exists(a));
    EXPECT_FALSE(defaults_.object(kOrphanSweepDidRunKey));
}

TEST_F(OrphanSweep, LeavesTheFileOfATakeBeingRecorded)
{
    auto input = std::make_shared<FakeAudioInput>(kStereo48k);
    platform::SystemClock clock;
    AudioRecorder recorder([input] { return input; }, std::make_shared<platform::UnknownAudioDeviceInfo>(), clock,
                           folders_, inUse_);
    // The recorder registers its file in `inUse_`, so even a first sweep, with the flag unset,
    // removes only the other file.
    const auto recording = recorder.start();
    const auto old = touch(recordingName());
    EXPECT_EQ(sweep(), (std::vector<std::filesystem::path>{old}));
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
    // The take's path goes through ".." and back into the folder. The sweep still matches it to
    // the file, so the file is kept.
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

    // The first fetch fails and returns nothing removed. The next sweep's fetch succeeds.
    context().injectFailure(platform::StoreOperation::fetch, 1);
    EXPECT_TRUE(sweep().empty()) << "references unknown";
    EXPECT_TRUE(std::filesystem::exists(killed));

    std::vector<std::filesystem::path> expected{killed, trimming};
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    EXPECT_EQ(sweep(), expected);
    for (const auto& kept : {named, memo, shouting, text, folder, outside})
        EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    ASSERT_EQ(context().fetch<DictationSession>().size(), 1u);
    EXPECT_TRUE(context().fetch<DictationSession>()[0]->audioFileURL()) << "only the first sweep detaches";

    // A further sweep finds nothing left to remove.
    EXPECT_TRUE(sweep().empty());
}

TEST_F(OrphanSweep, LeavesARecordingUntilItsRecorderGoes)
{
    defaults_.set(kOrphanSweepDidRunKey, true);
    auto input = std::make_shared<FakeAudioInput>(kStereo48k);
    platform::SystemClock clock;
    auto recorder =
        std::make_unique<AudioRecorder>([input] { return input; }, std::make_shared<platform::UnknownAudioDeviceInfo>(),
                                        clock, folders_, inUse_);
    const auto recording = recorder->start();
    EXPECT_TRUE(sweep().empty());
    // Stopped, the take still trims and transcribes the file.
    recorder->stop();
    EXPECT_TRUE(sweep().empty());
    EXPECT_TRUE(std::filesystem::exists(recording));

    // A take killed before it deleted its recording: nothing holds the file any more.
    recorder.reset();
    EXPECT_EQ(sweep(), (std::vector<std::filesystem::path>{recording}));
}
