#include "model/DictationSession.h"
#include "model/LaunchNotice.h"
#include "model/PersistenceBootstrap.h"
#include "model/TestHost.h"

#include "platform/base/ShownText.h"
#include "platform/files/FileOps.h"
#include "platform/files/LogFile.h"
#include "platform/log/LogCapture.h"
#include "platform/log/Logger.h"
#include "StoreFiles.h"
#include "support/EndsOnItsOwn.h"
#include "support/Fifo.h"
#include "support/FileFixture.h"
#include "support/NotOurFile.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "support/model/QueuedLaunchNotices.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

using namespace parlane;
using parlane::platform::LogCapture;
using parlane::testing::TempDir;
using parlane::testing::SmallDisk;
namespace fs = std::filesystem;

namespace {

class PersistenceBootstrapTest : public ::testing::Test {
protected:
    void SetUp() override { LaunchNotice::clearPending(); }
    void TearDown() override { LaunchNotice::clearPending(); }

    TempDir library;
    const platform::Library folders{library.path()};
    platform::UserDefaults defaults{platform::kBundleIdentifier, library / "defaults.plist"};
    LogCapture capture;
    fs::path store() const { return library.path() / "Application Support/default.store"; }
};

std::vector<fs::path> brokenFiles(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".broken-") != std::string::npos)
            found.push_back(entry.path());
    return found;
}

} // namespace

TEST_F(PersistenceBootstrapTest, EmptyLibraryCreatesStoreAndQueuesNothing)
{
    auto opened = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_TRUE(opened.container);
    EXPECT_EQ(opened.outcome, PersistenceBootstrap::Outcome::opened());
    EXPECT_EQ(opened.container->file(), store());
    EXPECT_TRUE(fs::exists(store()));
    EXPECT_EQ(capture.standardOutputLines(), std::vector<std::string>{"[PersistenceBootstrap] store opened"});
    EXPECT_EQ(parlane::testing::queuedLaunchNotices(), 0u);
}

TEST_F(PersistenceBootstrapTest, BrokenStoreMovesAsideWithSideFilesAndFreshStoreOpens)
{
    parlane::testing::writeFile(store(), std::string(8192, 'x'));
    parlane::testing::writeFile(store().string() + "-wal", "wal");
    parlane::testing::writeFile(store().string() + "-shm", "shm");

    auto opened = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_EQ(opened.outcome->kind, PersistenceBootstrap::Outcome::Kind::movedAside);
    fs::path aside = opened.outcome->store;
    EXPECT_EQ(aside.parent_path(), store().parent_path());
    EXPECT_TRUE(aside.filename().string().starts_with("default.store.broken-"));
    EXPECT_EQ(aside.filename().string().size(), std::string("default.store.broken-yyyyMMdd-HHmmss").size());
    EXPECT_EQ(platform::readFile(aside)->size(), 8192u);
    EXPECT_EQ(platform::readFile(aside.string() + "-wal"), "wal");
    EXPECT_EQ(platform::readFile(aside.string() + "-shm"), "shm");
    EXPECT_FALSE(opened.outcome->error.empty());
    EXPECT_TRUE(opened.container->file());
    EXPECT_EQ(opened.container->mainContext().fetchCount<DictationSession>(), 0);

    auto notice = LaunchNotice::next();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Your history file couldn't be opened");
    EXPECT_EQ(notice->message,
              "Parlane started with an empty history. Your previous history file has been kept \u2014 "
              "nothing was deleted \u2014 and moved to:\n\n" +
                  aside.string() + "\n\nDetails for support:\n" + opened.outcome->error);
    EXPECT_EQ(notice->reveal, aside);
    EXPECT_EQ(capture.standardOutputLines(),
              std::vector<std::string>{"[PersistenceBootstrap] store moved aside to " + aside.string() + ": " +
                                       opened.outcome->error});
}

TEST_F(PersistenceBootstrapTest, AMovedAsideStoresNoticeComesBackAtEachStartUntilAnsweredOrTheFileIsGone)
{
    parlane::testing::writeFile(store(), std::string(8192, 'x'));
    auto moved = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_EQ(moved.outcome->kind, PersistenceBootstrap::Outcome::Kind::movedAside);
    moved.container.reset();
    const auto first = LaunchNotice::next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->answerMark, kUnansweredMovedAsideStoreKey);

    // The next starts (a new process each: an empty queue) open the fresh store and tell where the old one went,
    // and no longer that they started with an empty history: the one in use has grown since.
    LaunchNotice later = *first;
    later.message = "An earlier start of Parlane couldn't open your history file. That file has been kept \u2014 "
                    "nothing was deleted \u2014 and moved to:\n\n" +
        moved.outcome->store.string() + "\n\nDetails for support:\n" + moved.outcome->error;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        LaunchNotice::clearPending();
        auto opened = PersistenceBootstrap::open({}, folders, defaults);
        EXPECT_EQ(opened.outcome, PersistenceBootstrap::Outcome::opened());
        EXPECT_EQ(LaunchNotice::next(), later);
        EXPECT_EQ(parlane::testing::queuedLaunchNotices(), 0u);
    }

    // Answered (the notice removes its mark), it stays away.
    defaults.remove(first->answerMark);
    LaunchNotice::clearPending();
    (void)PersistenceBootstrap::open({}, folders, defaults);
    EXPECT_EQ(parlane::testing::queuedLaunchNotices(), 0u);

    // Unanswered but the file is gone: nothing is left to tell, and the mark goes.
    defaults.set(kUnansweredMovedAsideStoreKey,
                 platform::DefaultsDictionary{{"store", moved.outcome->store.string()}, {"error", "bad"}});
    fs::remove(moved.outcome->store);
    (void)PersistenceBootstrap::open({}, folders, defaults);
    EXPECT_EQ(parlane::testing::queuedLaunchNotices(), 0u);
    EXPECT_FALSE(defaults.object(kUnansweredMovedAsideStoreKey));

    // A move at a start with an earlier one unanswered: both are told, and the mark goes to the new one.
    const fs::path older = store().string() + ".broken-20200101-000000";
    parlane::testing::writeFile(older, "older");
    defaults.set(kUnansweredMovedAsideStoreKey,
                 platform::DefaultsDictionary{{"store", older.string()}, {"error", "bad"}});
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(store().string() + suffix);
    parlane::testing::writeFile(store(), std::string(8192, 'x'));
    auto again = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_EQ(again.outcome->kind, PersistenceBootstrap::Outcome::Kind::movedAside);
    const auto told = LaunchNotice::next();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->reveal, older);
    EXPECT_EQ(told->answerMark, "") << "answering it leaves the new mark";
    const auto fresh = LaunchNotice::next();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->reveal, again.outcome->store);
    EXPECT_EQ(fresh->answerMark, kUnansweredMovedAsideStoreKey);
    const auto mark = defaults.dictionaryForKey(kUnansweredMovedAsideStoreKey);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->at("store"), platform::DefaultsValue(again.outcome->store.string()));
}

TEST_F(PersistenceBootstrapTest, AMarkWithMegabytesOfDetailsIsToldWithTheirFirstFewKilobytes)
{
    const fs::path aside = store().string() + ".broken-20200101-000000";
    parlane::testing::writeFile(aside, "older");
    const std::string details = "disk I/O error " + std::string(2 << 20, 'x');
    defaults.set(kUnansweredMovedAsideStoreKey,
                 platform::DefaultsDictionary{{"store", aside.string()}, {"error", details}});
    (void)PersistenceBootstrap::open({}, folders, defaults);
    const auto notice = LaunchNotice::next();
    ASSERT_TRUE(notice);
    const std::string support = "Details for support:\n";
    const auto at = notice->message.find(support);
    ASSERT_NE(at, std::string::npos) << notice->message.substr(0, 200);
    EXPECT_EQ(notice->message.substr(at + support.size()), platform::boundedText(details));
    EXPECT_LE(notice->message.size(), 2 * platform::kShownTextBytes);
}

TEST_F(PersistenceBootstrapTest, BothFailuresAreWrittenToTheLogFileWithWhereTheHistoryWent)
{
    const fs::path logFile = library.path() / "test.log";
    std::error_code error;
    auto file = platform::LogFile::open(logFile, error);
    ASSERT_TRUE(file) << error.message();
    platform::Logger::adoptLogFile(std::move(file));
    struct Closed {
        ~Closed() { platform::Logger::closeLogFile(); }
    } closed;

    parlane::testing::writeFile(store(), std::string(8192, 'x'));
    auto moved = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_EQ(moved.outcome->kind, PersistenceBootstrap::Outcome::Kind::movedAside);
    const std::string aside = moved.outcome->store.string();

    // Broken again, every dated name taken: the next start runs in memory.
    moved.container.reset();
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(store().string() + suffix);
    const auto now = std::chrono::system_clock::now();
    parlane::testing::writeFile(store(), std::string(8192, 'y'));
    for (int offset = 0; offset <= 2; ++offset)
        parlane::testing::writeFile(store().string() + ".broken-" +
                                        PersistenceBootstrap::timestamp(now + std::chrono::seconds(offset)),
                                    "older");
    const auto inMemory = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_EQ(inMemory.outcome->kind, PersistenceBootstrap::Outcome::Kind::inMemory);
    platform::Logger::closeLogFile();

    const std::string log = platform::readFile(logFile).value_or("");
    EXPECT_NE(log.find("the history file couldn't be opened and was moved aside to " + aside +
                       "; a new empty one is in use: " + moved.outcome->error),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("the store couldn't be opened; running in memory, nothing is saved until a restart: " +
                       inMemory.outcome->error),
              std::string::npos)
        << log;
}

TEST_F(PersistenceBootstrapTest, FifoAtTheStoresPlaceIsMovedAsideAtOnceAndAFreshStoreOpens)
{
    fs::create_directories(store().parent_path());
    parlane::testing::makeFifo(store());
    // The store is opened and closed on the watched thread: its connection belongs to the thread that opens it.
    const auto opened = parlane::testing::returnsWithoutWaitingOn(store(), [this] {
        const auto result = PersistenceBootstrap::open({}, folders, defaults);
        return std::pair(*result.outcome, result.container->file());
    });
    ASSERT_TRUE(opened) << "the start waited on the FIFO";
    const auto& [outcome, file] = *opened;
    ASSERT_EQ(outcome.kind, PersistenceBootstrap::Outcome::Kind::movedAside);
    struct stat info {};
    ASSERT_EQ(::lstat(outcome.store.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(file, store());
}

TEST_F(PersistenceBootstrapTest, ALinkAtTheStoresPlaceIsMovedAsideUnfollowedAndAFreshStoreOpens)
{
    fs::create_directories(store().parent_path());
    // A store kept on another disk that is not mounted now.
    fs::create_symlink(library.path() / "unmounted/default.store", store());
    const auto opened = parlane::testing::endsOnItsOwn([this] {
        const auto result = PersistenceBootstrap::open({}, folders, defaults);
        return std::pair(*result.outcome, result.container->file());
    });
    ASSERT_TRUE(opened) << "the start never ended";
    const auto& [outcome, file] = *opened;
    ASSERT_EQ(outcome.kind, PersistenceBootstrap::Outcome::Kind::movedAside);
    EXPECT_EQ(fs::read_symlink(outcome.store), library.path() / "unmounted/default.store");
    EXPECT_EQ(file, store());
    EXPECT_EQ(fs::symlink_status(store()).type(), fs::file_type::regular);
    EXPECT_FALSE(fs::exists(library.path() / "unmounted"));
    const auto notice = LaunchNotice::next();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Your history file couldn't be opened");
    EXPECT_NE(notice->message.find("a symbolic link, which is not followed"), std::string::npos) << notice->message;
}

// Whichever of its files is not ours, the store is taken as not ours: it goes aside with its side files, and the
// fresh one saves to disk.
TEST_F(PersistenceBootstrapTest, AStoreThatIsNotOursIsMovedAsideUntouchedAndAFreshStoreOpens)
{
    using parlane::testing::NotOurFile;
    for (const auto kind : NotOurFile::kKinds) {
        for (const std::string suffix : {"", "-wal", "-shm", "-journal"}) {
            if (!suffix.empty())
                parlane::testing::writeStoreWithTake(store());
            const NotOurFile theirs(kind, store().string() + suffix);
            if (!theirs.made())
                GTEST_SKIP() << NotOurFile::skipReason();
            SCOPED_TRACE(theirs.name() + (" at " + store().filename().string() + suffix));
            fs::path movedAside;
            {
                const auto opened = PersistenceBootstrap::open({}, folders, defaults);
                ASSERT_EQ(opened.outcome->kind, PersistenceBootstrap::Outcome::Kind::movedAside);
                EXPECT_EQ(opened.container->file(), store());
                movedAside = opened.outcome->store;
            }
            struct stat info {};
            ASSERT_EQ(::stat(store().c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, ::geteuid());
            EXPECT_EQ(info.st_nlink, 1u);
            theirs.expectUntouched(movedAside.string() + suffix);
            // The round before may have moved its store to the same dated name: its unanswered notice comes first.
            std::string messages;
            while (const auto notice = LaunchNotice::next())
                messages += notice->message;
            EXPECT_NE(messages.find(theirs.reason()), std::string::npos) << messages;
            for (const std::string moved : {"", "-wal", "-shm", "-journal"})
                fs::remove(movedAside.string() + moved);
            fs::remove(store());
        }
    }
}

TEST_F(PersistenceBootstrapTest, TakenDatedNameMeansRunningInMemory)
{
    const auto now = std::chrono::system_clock::now();
    parlane::testing::writeFile(store(), "garbage that is no database at all, long enough to be read");
    // Both seconds around now are taken, so whichever second the open reads, its dated name is occupied.
    for (int offset = 0; offset <= 2; ++offset)
        parlane::testing::writeFile(store().string() + ".broken-" +
                                        PersistenceBootstrap::timestamp(now + std::chrono::seconds(offset)),
                                    "older");

    auto opened = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_EQ(opened.outcome->kind, PersistenceBootstrap::Outcome::Kind::inMemory);
    EXPECT_FALSE(opened.container->file());
    EXPECT_EQ(platform::readFile(store()), "garbage that is no database at all, long enough to be read");
    auto notice = LaunchNotice::next();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Parlane can't save to disk right now");
    // Its cause comes back at every start: it says what the user can mend instead of promising a restart.
    const std::string mend = " is being saved: history, styles and dictionary entries will be gone when you quit. "
                             "Parlane keeps them in this folder and couldn't write there:\n\n" +
        store().parent_path().string() +
        "\n\nThis comes back at every start until that folder exists and you may write to it: check its permissions "
        "and that its disk has room, then quit Parlane and start it again.\n\nDetails for support:\n" +
        opened.outcome->error;
    EXPECT_EQ(notice->message, "Dictation works as usual, but nothing" + mend);
    EXPECT_FALSE(notice->reveal);
    // Where no speech engine runs, the notice does not speak of dictation.
    EXPECT_EQ(opened.outcome->noticeText(false), "Nothing" + mend);
}

TEST_F(PersistenceBootstrapTest, SideFileThatCannotFollowPutsTheStoreBack)
{
    const auto now = std::chrono::system_clock::now();
    parlane::testing::writeFile(store(), "store");
    parlane::testing::writeFile(store().string() + "-wal", "wal");
    const fs::path dated = store().string() + ".broken-" + PersistenceBootstrap::timestamp(now);
    parlane::testing::writeFile(dated.string() + "-wal", "someone else's");

    EXPECT_FALSE(PersistenceBootstrap::moveAside(store(), now));
    EXPECT_EQ(platform::readFile(store()), "store");
    EXPECT_EQ(platform::readFile(store().string() + "-wal"), "wal");
    EXPECT_FALSE(fs::exists(dated));
    EXPECT_EQ(platform::readFile(dated.string() + "-wal"), "someone else's");
}

TEST_F(PersistenceBootstrapTest, TestHostTouchesNothingOnDisk)
{
    for (const char* variable : {"PARLANE_UI_TEST", "XCTestConfigurationFilePath", "XCTestBundlePath",
                                 "XCTestSessionIdentifier", "SWIFT_TESTING_ENABLED"}) {
        capture.clear();
        auto opened = PersistenceBootstrap::open({{variable, ""}}, folders, defaults);
        EXPECT_FALSE(opened.outcome);
        EXPECT_FALSE(opened.container->file());
        EXPECT_EQ(capture.standardOutputLines(),
                  std::vector<std::string>{
                      "[PersistenceBootstrap] test host \u2014 running in memory, not touching the store"});
    }
    EXPECT_FALSE(fs::exists(library.path() / "Application Support"));
    EXPECT_EQ(parlane::testing::queuedLaunchNotices(), 0u);
    EXPECT_FALSE(isTestHost({}));
    EXPECT_FALSE(isTestHost({{"PARLANE_UI", "1"}}));
}

TEST_F(PersistenceBootstrapTest, StoreContentsJudgesUserRecordsOnly)
{
    const auto schema = PersistenceBootstrap::schema();
    EXPECT_EQ(PersistenceBootstrap::storeContents(library.path() / "missing.store", schema), StoreContents::absent);
    parlane::testing::writeStoreWithoutUserRecords(library.path() / "prefs.store");
    EXPECT_EQ(PersistenceBootstrap::storeContents(library.path() / "prefs.store", schema), StoreContents::empty);
    parlane::testing::writeStoreWithTake(library.path() / "take.store");
    EXPECT_EQ(PersistenceBootstrap::storeContents(library.path() / "take.store", schema), StoreContents::occupied);
    parlane::testing::writeFile(library.path() / "junk.store", std::string(4096, 'j'));
    EXPECT_EQ(PersistenceBootstrap::storeContents(library.path() / "junk.store", schema), StoreContents::occupied);
}

TEST_F(PersistenceBootstrapTest, FullDiskRunsInMemoryAndKeepsTheStoreForTheNextLaunch)
{
    SmallDisk disk(store().parent_path());
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    parlane::testing::writeStoreWithTake(store());

    disk.fill();
    auto full = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_EQ(full.outcome->kind, PersistenceBootstrap::Outcome::Kind::inMemory);
    EXPECT_FALSE(full.container->file());
    EXPECT_TRUE(brokenFiles(store().parent_path()).empty());
    EXPECT_TRUE(fs::exists(store()));
    full.container.reset();

    disk.makeRoom();
    LaunchNotice::clearPending();
    auto roomy = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_EQ(roomy.outcome, PersistenceBootstrap::Outcome::opened());
    EXPECT_EQ(roomy.container->mainContext().fetchCount<DictationSession>(), 1);
    EXPECT_EQ(parlane::testing::queuedLaunchNotices(), 0u);
}

TEST_F(PersistenceBootstrapTest, FreshStoreThatFailsToOpenPutsTheMovedFilesBack)
{
    SmallDisk disk(store().parent_path());
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    const std::string garbage(8192, 'x');
    parlane::testing::writeFile(store(), garbage);
    parlane::testing::writeFile(store().string() + "-wal", "wal");

    disk.fill();
    auto opened = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_EQ(opened.outcome->kind, PersistenceBootstrap::Outcome::Kind::inMemory);
    EXPECT_NE(opened.outcome->error.find("not a database"), std::string::npos) << opened.outcome->error;
    EXPECT_EQ(platform::readFile(store()), garbage);
    EXPECT_EQ(platform::readFile(store().string() + "-wal"), "wal");
    EXPECT_FALSE(fs::exists(store().string() + "-shm"));
    EXPECT_TRUE(brokenFiles(store().parent_path()).empty());
}

TEST_F(PersistenceBootstrapTest, StoreOfANewerProgramIsMovedAside)
{
    parlane::testing::writeStoreWithTake(store());
    {
        auto schema = PersistenceBootstrap::schema();
        schema.version += 1;
        platform::ModelContainer newer(schema, store());
    }
    auto opened = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_EQ(opened.outcome->kind, PersistenceBootstrap::Outcome::Kind::movedAside);
    EXPECT_NE(opened.outcome->error.find("newer"), std::string::npos) << opened.outcome->error;
    EXPECT_EQ(opened.container->mainContext().fetchCount<DictationSession>(), 0);
}
