/*
 * Exercises the launch-time move of user data from an old sandbox-container layout under a home
 * folder into the current layout under a library folder: the history store with its -wal and -shm
 * side files, downloaded models, recordings and preference keys. Each test writes files at the old
 * and current places in the fixture's temporary folders and runs one launch pass. It then checks
 * the files on disk, the summary line logged, the flags left in defaults and the launch notice
 * queued. plan, execute, pathList and copyThenReplace are also called directly for cases a pass
 * does not reach. Launch notices are cleared before and after each test, so one test never reads
 * another's notice.
 */
#include "model/ContainerMigration.h"
#include "model/DictationSession.h"
#include "model/PersistenceBootstrap.h"

#include "platform/defaults/PropertyList.h"
#include "platform/files/FileOps.h"
#include "platform/log/LogCapture.h"
#include "StoreFiles.h"
#include "support/FileFixture.h"
#include "support/NotOurFile.h"
#include "support/TempDir.h"
#include "support/model/QueuedLaunchNotices.h"

#include <gtest/gtest.h>

using namespace parlane;
using parlane::platform::LogCapture;
using parlane::testing::TempDir;
using parlane::testing::writeFile;
using Item = ContainerMigration::Item;
using Move = ContainerMigration::Move;
namespace fs = std::filesystem;

namespace {

// Members are initialised in declaration order, so the three TempDirs come before the layouts and
// defaults built from their paths.
class ContainerMigrationTest : public ::testing::Test {
protected:
    void SetUp() override { parlane::testing::clearLaunchNotices(); }
    void TearDown() override { parlane::testing::clearLaunchNotices(); }

    // One launch pass with the fixture's layouts, defaults and fixed time. Keeping now fixed lets
    // a test build the same ".superseded-" name the pass gives a set-aside store.
    void pass() { ContainerMigration::launchPass(old, current, defaults, now); }
    std::vector<std::string> lines() const { return capture.standardOutputLines(); }
    // The container's Data folder, which the first-run notice names as the place where the old
    // container is still kept.
    std::string containerPath() const { return (home / "Library/Containers/quorvale.Parlane/Data").string(); }

    TempDir home;
    TempDir library;
    TempDir prefs;
    const ContainerMigration::Layout old =
        ContainerMigration::Layout::sandboxContainer(home.path(), "quorvale.Parlane");
    const ContainerMigration::Layout current = ContainerMigration::Layout::current(library.path(), "quorvale.Parlane");
    // Backed by a plist in the temporary preferences folder, so the flags a pass writes can be
    // read back here and never reach the real preferences.
    platform::UserDefaults defaults{"quorvale.Parlane", prefs / "quorvale.Parlane.plist"};
    // Taken once when the fixture is built and handed to every pass and plan in the test.
    const platform::TimePoint now = std::chrono::system_clock::now();
    // Collects what the code writes to standard output; lines() splits it into lines, and
    // capture.clear() starts afresh before a later pass.
    LogCapture capture;
};

} // namespace

// Pins where each layout puts things, and that fromRaw matches item names case-sensitively:
// "recordings" parses, "Store" does not.
TEST_F(ContainerMigrationTest, LayoutsNameThePlaces)
{
    EXPECT_EQ(old.library, home / "Library/Containers/quorvale.Parlane/Data/Library");
    EXPECT_EQ(old.store, old.library / "Application Support/default.store");
    EXPECT_EQ(current.models, library / "Parlane/Models");
    EXPECT_EQ(current.recordings, library / "Application Support/Parlane/Recordings");
    EXPECT_EQ(current.preferences, library / "Preferences/quorvale.Parlane.plist");
    EXPECT_EQ(fromRaw<Item>("recordings"), Item::recordings);
    EXPECT_FALSE(fromRaw<Item>("Store"));
}

TEST_F(ContainerMigrationTest, FirstPassCarriesEverythingAndSetsTheFlag)
{
    parlane::testing::writeStoreWithTake(old.store);
    writeFile(old.store.string() + "-wal", "wal");
    writeFile(old.store.string() + "-shm", "shm");
    writeFile(old.models / "parakeet/weights.bin", "w1");
    writeFile(old.models / "qwen.gguf", "w2");
    // A partial download under the models folder's staging area is never carried; the check after
    // the pass finds it still in the old place.
    writeFile(old.models / ".staging/part", "never carried");
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        writeFile(old.recordings / name, name);

    // Worked count: the store and its two side files (3), the two model entries (2) and three
    // recordings (3) make the 8 moves logged, and the same groups give the three counts in the
    // notice.
    pass();
    EXPECT_EQ(platform::readFile(current.store.string() + "-shm"), "shm");
    EXPECT_EQ(platform::readFile(current.models / "parakeet/weights.bin"), "w1");
    EXPECT_EQ(platform::readFile(current.recordings / "c.wav"), "c.wav");
    // Files are moved, not copied: the old store is gone once its move succeeds.
    EXPECT_FALSE(fs::exists(old.store));
    EXPECT_TRUE(fs::exists(old.models / ".staging/part"));
    // The run-once flag is set because nothing failed; in the store-unit test below, a failed move
    // leaves it unset.
    EXPECT_TRUE(defaults.boolForKey(ContainerMigration::kMigrationDidRunKey));
    EXPECT_EQ(lines(),
              std::vector<std::string>{"[ContainerMigration] moved 8, skipped 0, superseded 0, failed 0, "
                                       "preference keys 0"});

    auto notice = LaunchNotice::next();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Your Parlane data moved with the update");
    EXPECT_EQ(notice->message,
              "This version keeps its files in your Library folder instead of a sandbox container, so the update "
              "brought them across:\n\n\u2022 your dictation history (3 files)\n\u2022 downloaded models (2 files)\n"
              "\u2022 recordings (3 files)\n\nNothing was deleted. The old container is still at:\n\n" +
                  containerPath());
    // reveal stays empty: no file was set aside or left behind for the notice to point at.
    EXPECT_FALSE(notice->reveal);

    // Later launches look only at the store: a recording that turns up in the container stays there.
    capture.clear();
    writeFile(old.recordings / "d.wav", "late");
    pass();
    EXPECT_TRUE(fs::exists(old.recordings / "d.wav"));
    EXPECT_EQ(lines(), std::vector<std::string>{"[ContainerMigration] nothing to carry"});
    EXPECT_EQ(parlane::testing::queuedLaunchNotices(), 0u);
}

// A file at one of the old store's side names that is not ours (another user's, a second name of a file elsewhere) is
// no part of the user's store: the store comes across without it, and it stays where it was.
TEST_F(ContainerMigrationTest, ASideFileThatIsNotOursStaysBehind)
{
    using parlane::testing::NotOurFile;
    // A NotOurFile kind that cannot be made on this system reports made() false and is skipped.
    // Each round writes the store afresh and, at its end, removes all three names at both places
    // and clears notices, so every kind starts from the same state.
    for (const auto kind : NotOurFile::kKinds) {
        parlane::testing::writeStoreWithTake(old.store);
        writeFile(old.store.string() + "-shm", "shm");
        const NotOurFile theirs(kind, old.store.string() + "-wal");
        if (!theirs.made())
            continue;
        SCOPED_TRACE(theirs.name());
        pass();
        EXPECT_EQ(platform::readFile(current.store.string() + "-shm"), "shm");
        // The store that arrived is a file of ours, and no -wal was created beside it at the new
        // place.
        EXPECT_TRUE(platform::isOurFile(current.store));
        EXPECT_FALSE(platform::somethingAt(current.store.string() + "-wal"));
        // The foreign file is left exactly as it was made, at its old name.
        theirs.expectUntouched();
        for (const std::string side : {"", "-wal", "-shm"}) {
            fs::remove(current.store.string() + side);
            fs::remove(old.store.string() + side);
        }
        parlane::testing::clearLaunchNotices();
    }
}

// The current place already holds a store without user records. The pass sets it aside under a
// timestamped name, moves the old store into its place, and the notice reveals the set-aside file.
TEST_F(ContainerMigrationTest, EmptyCurrentStoreIsSetAsideAndRevealed)
{
    parlane::testing::writeStoreWithTake(old.store);
    parlane::testing::writeStoreWithoutUserRecords(current.store);

    pass();
    // Built the same way the pass builds it; it matches only because the fixture's now is the time
    // the pass was given.
    const fs::path aside = current.store.string() + ".superseded-" + ContainerMigration::timestamp(now);
    // The set-aside file is still the empty store, and the store now in place holds the old
    // records.
    EXPECT_EQ(PersistenceBootstrap::storeContents(aside, PersistenceBootstrap::schema()), StoreContents::empty);
    EXPECT_EQ(PersistenceBootstrap::storeContents(current.store, PersistenceBootstrap::schema()),
              StoreContents::occupied);
    auto notice = LaunchNotice::next();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Your Parlane data moved with the update");
    EXPECT_EQ(notice->reveal, aside);
    EXPECT_NE(notice->message.find("An empty history file was already at the new location. Your history took its "
                                   "place, and the empty one was kept, not deleted, at:\n\n\u2022 " +
                                   aside.string()),
              std::string::npos);
}

// Both places hold records, so neither is chosen: the old store stays, is counted as skipped, and
// the notice names its path once.
TEST_F(ContainerMigrationTest, OccupiedCurrentStoreStrandsTheOldOneAndTellsOnce)
{
    parlane::testing::writeStoreWithTake(old.store);
    parlane::testing::writeStoreWithTake(current.store);

    pass();
    EXPECT_TRUE(fs::exists(old.store));
    EXPECT_EQ(lines().back(),
              "[ContainerMigration] moved 0, skipped 1, superseded 0, failed 0, preference keys 0, "
              "STORE LEFT IN CONTAINER at " +
                  old.store.string());
    auto notice = LaunchNotice::next();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Your earlier dictation history is not in this window");
    EXPECT_EQ(notice->reveal, old.store);
    EXPECT_NE(notice->message.find("It is at:\n\n" + old.store.string() + "\n\nParlane will not choose"),
              std::string::npos);
    // This flag is what keeps the two passes below from queueing the same notice again.
    EXPECT_TRUE(defaults.boolForKey(ContainerMigration::kStrandedStoreNoticedKey));

    pass();
    pass();
    EXPECT_EQ(parlane::testing::queuedLaunchNotices(), 0u);

    // An unreadable current store counts as holding records as well.
    fs::remove(current.store);
    // 4096 question-mark bytes make a file that cannot be read as a store.
    writeFile(current.store, std::string(4096, '?'));
    // plan alone is enough to see the decision: one entry in skipped, the same as for a store with
    // records.
    EXPECT_EQ(ContainerMigration::plan(old, current, now).skipped.size(), 1u);
}

// A recording whose name is already taken at the new place stays behind and neither copy is
// overwritten, while the free name still moves.
TEST_F(ContainerMigrationTest, TakenNamesStayBehindAndNothingIsOverwritten)
{
    writeFile(old.recordings / "taken.wav", "old");
    writeFile(old.recordings / "free.wav", "free");
    writeFile(current.recordings / "taken.wav", "new");

    pass();
    EXPECT_EQ(platform::readFile(current.recordings / "taken.wav"), "new");
    EXPECT_EQ(platform::readFile(old.recordings / "taken.wav"), "old");
    EXPECT_EQ(platform::readFile(current.recordings / "free.wav"), "free");
    EXPECT_TRUE(defaults.boolForKey(ContainerMigration::kMigrationDidRunKey)); // a skipped move is no failure
    auto notice = LaunchNotice::next();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Some of your Parlane data stayed behind");
    EXPECT_NE(notice->message.find("Left in the old container, because a file is already at the new location and "
                                   "Parlane will not write over one:\n\n\u2022 " +
                                   (current.recordings / "taken.wav").string() + "\n\nMove or rename what is there"),
              std::string::npos);

    // Seven moves make a list longer than pathList shows: it prints the destination paths of the
    // first five, then one line for the rest, 7 − 5 = 2.
    std::vector<Move> seven;
    for (int i = 1; i <= 7; ++i)
        seven.push_back({Item::recordings, "/old/" + std::to_string(i), "/new/" + std::to_string(i) + ".wav"});
    EXPECT_EQ(ContainerMigration::pathList(seven),
              "\u2022 /new/1.wav\n\u2022 /new/2.wav\n\u2022 /new/3.wav\n\u2022 /new/4.wav\n\u2022 /new/5.wav\n"
              "\u2022 \u2026and 2 more");
}

// The store and its side files move together. Here the old -wal's new name is already taken, so
// the whole store group stays: neither file moves and both count as failed (2). The flag stays
// unset, and the notice lists both destinations to be tried again. No -shm exists in the old
// place, so none is counted.
TEST_F(ContainerMigrationTest, StoreAndSideFilesMoveAsOneUnit)
{
    parlane::testing::writeStoreWithTake(old.store);
    writeFile(old.store.string() + "-wal", "committed history");
    writeFile(current.store.string() + "-wal", "stale log at the new place");

    pass();
    EXPECT_TRUE(fs::exists(old.store));
    EXPECT_EQ(platform::readFile(old.store.string() + "-wal"), "committed history");
    EXPECT_FALSE(fs::exists(current.store));
    EXPECT_EQ(platform::readFile(current.store.string() + "-wal"), "stale log at the new place");
    EXPECT_FALSE(defaults.boolForKey(ContainerMigration::kMigrationDidRunKey));
    auto notice = LaunchNotice::next();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->message.find("Could not be moved this time. Parlane will try these again the next time it "
                                   "starts:\n\n\u2022 " +
                                   current.store.string() + "\n\u2022 " + current.store.string() + "-wal"),
              std::string::npos);
    EXPECT_EQ(lines().back(),
              "[ContainerMigration] moved 0, skipped 0, superseded 0, failed 2, preference keys 0, "
              "will try again next launch");
}

// Both supersede moves must succeed before either happens. The -wal's aside name is taken, so the
// store is not set aside either, and the file move that needed that place is not run. Failed
// counts all three moves, and every file keeps its content.
TEST_F(ContainerMigrationTest, SettingAsideIsAllOrNothingAndBlocksTheStoreMoves)
{
    writeFile(old.store, "old store");
    writeFile(current.store, "empty store");
    writeFile(current.store.string() + "-wal", "its log");
    const std::string aside = current.store.string() + ".superseded-" + ContainerMigration::timestamp(now);
    writeFile(aside + "-wal", "taken");

    // The plan is built by hand, so execute runs exactly these moves with no choice made by plan.
    ContainerMigration::Plan plan;
    plan.supersede = {{Item::store, current.store, aside},
                      {Item::store, current.store.string() + "-wal", aside + "-wal"}};
    plan.files = {{Item::store, old.store, current.store}};
    const auto result = ContainerMigration::execute(plan, defaults);
    EXPECT_TRUE(result.superseded.empty());
    EXPECT_TRUE(result.moved.empty());
    EXPECT_EQ(result.failed.size(), 3u);
    EXPECT_EQ(platform::readFile(current.store), "empty store");
    EXPECT_EQ(platform::readFile(current.store.string() + "-wal"), "its log");
    EXPECT_EQ(platform::readFile(old.store), "old store");
    // Nothing was renamed to the aside name, which stayed free.
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_EQ(platform::readFile(aside + "-wal"), "taken");
}

// Preference keys are copied only when the current defaults hold no value for them. Worked: of the
// seven keys, the window frame and underscore keys are not copied and parlane.kept keeps its
// current value, while parlane.sounds is one of the 2 keys logged.
TEST_F(ContainerMigrationTest, PreferenceKeysOfTheApplicationAreCopiedWhenUnset)
{
    fs::create_directories(old.preferences.parent_path());
    platform::writeFileAtomically(old.preferences,
                                  platform::serializePropertyList({
                                      {"NSWindow Frame main", "0 0 100 100"},
                                      {"AppleLanguages", platform::DefaultsArray{"en"}},
                                      {"_private", 1},
                                      {"com.apple.something", true},
                                      {"parlane.sounds", false},
                                      {"polishTiming", true},
                                      {"parlane.kept", "old"},
                                  }));
    defaults.set("parlane.kept", "current");

    pass();
    EXPECT_EQ(defaults.object("parlane.kept"), platform::DefaultsValue("current"));
    EXPECT_FALSE(defaults.object("NSWindow Frame main"));
    EXPECT_FALSE(defaults.object("_private"));
    EXPECT_EQ(defaults.object("parlane.sounds"), platform::DefaultsValue(false));
    // The old plist is read, not moved: it stays in place.
    EXPECT_TRUE(fs::exists(old.preferences));
    auto notice = LaunchNotice::next();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->message.find("\u2022 your settings and key binds"), std::string::npos);
    // Copied keys show in the notice as settings and in the log's key count, even though no file
    // moved.
    EXPECT_EQ(lines().back(), "[ContainerMigration] moved 0, skipped 0, superseded 0, failed 0, preference keys 2");
}

// A preferences file that cannot be parsed copies nothing and is not a failure: the flag is still
// set, nothing is queued, and the file is left untouched.
TEST_F(ContainerMigrationTest, UnreadablePreferencesCopyNothingAndAreNoFailure)
{
    writeFile(old.preferences, "not a property list");
    pass();
    EXPECT_EQ(lines(), std::vector<std::string>{"[ContainerMigration] nothing to carry"});
    EXPECT_TRUE(defaults.boolForKey(ContainerMigration::kMigrationDidRunKey));
    EXPECT_EQ(parlane::testing::queuedLaunchNotices(), 0u);
    EXPECT_EQ(platform::readFile(old.preferences), "not a property list");
}

// With no old container the pass creates nothing: the library folder stays empty and no Library
// folder appears under home, yet the flag is still set.
TEST_F(ContainerMigrationTest, NoOldContainerTouchesNothing)
{
    pass();
    EXPECT_EQ(lines(), std::vector<std::string>{"[ContainerMigration] nothing to carry"});
    EXPECT_EQ(parlane::testing::queuedLaunchNotices(), 0u);
    EXPECT_TRUE(defaults.boolForKey(ContainerMigration::kMigrationDidRunKey));
    EXPECT_TRUE(fs::is_empty(library.path()));
    EXPECT_FALSE(fs::exists(home / "Library"));

    capture.clear();
    // An environment holding PARLANE_UI_TEST makes runAtLaunch log that it is a test host and not
    // migrate.
    ContainerMigration::runAtLaunch({{"PARLANE_UI_TEST", "1"}}, platform::Library{library.path()}, home.path(),
                                    defaults);
    EXPECT_EQ(lines(), std::vector<std::string>{"[ContainerMigration] test host \u2014 not migrating"});
}

TEST_F(ContainerMigrationTest, LaunchRunsFromTheHomeFolderToTheLibraryFolder)
{
    // The home folder handed down, whatever the process's environment says.
    parlane::testing::TempDir elsewhere;
    // HOME points at an empty folder; if runAtLaunch read it instead of the home folder it is
    // given, a.wav would not move.
    parlane::testing::ScopedEnv homeVariable("HOME", elsewhere.path().c_str());
    writeFile(old.recordings / "a.wav", "a");
    ContainerMigration::runAtLaunch({}, platform::Library{library.path()}, home.path(), defaults);
    EXPECT_EQ(platform::readFile(current.recordings / "a.wav"), "a");
    EXPECT_EQ(lines(),
              std::vector<std::string>{"[ContainerMigration] moved 1, skipped 0, superseded 0, failed 0, "
                                       "preference keys 0"});
}

// Moves between file systems have to copy. /dev/shm is usually a separate memory-backed file
// system on Linux, so a source there and a destination in the temporary library take that path;
// where it is absent the test skips.
TEST_F(ContainerMigrationTest, CrossDeviceMoveCompletesByCopy)
{
    std::error_code ec;
    if (!fs::is_directory("/dev/shm", ec))
        GTEST_SKIP() << "no /dev/shm";
    // The temporary home's folder name makes the source name unique to this test run.
    const fs::path source = fs::path("/dev/shm") / ("parlane-migration-" + home.path().filename().string());
    writeFile(source / "model/weights.bin", std::string(5000, 'm'));
    fs::create_directories(current.models);
    const Move move{Item::models, source / "model", current.models / "model"};
    // The whole folder arrives, its 5000-byte file included, and the source folder is gone.
    EXPECT_TRUE(ContainerMigration::copyThenReplace(move));
    EXPECT_EQ(platform::readFile(current.models / "model/weights.bin")->size(), 5000u);
    EXPECT_FALSE(fs::exists(source / "model"));
    // A taken destination: the copy is discarded, nothing is left beside it.
    writeFile(source / "again/x", "x");
    // Destination already taken: the move reports false and the source stays where it was.
    EXPECT_FALSE(ContainerMigration::copyThenReplace({Item::models, source / "again", current.models / "model"}));
    EXPECT_TRUE(fs::exists(source / "again/x"));
    // Every entry under models is the earlier "model" folder, so no partial copy was left beside
    // it.
    for (const auto& entry : fs::directory_iterator(current.models))
        EXPECT_EQ(entry.path().filename(), "model");
    // /dev/shm is not one of the fixture's temporary folders, so the source is removed here.
    fs::remove_all(source);
}
