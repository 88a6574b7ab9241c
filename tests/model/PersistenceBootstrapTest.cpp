/*
 * Checks PersistenceBootstrap::open, which opens the store under the library folder or, when it
 * cannot, moves the store aside under a dated name together with its side files and opens a fresh
 * one. If neither works, it falls back to a container with no file. It reports what happened as an
 * Outcome, a standard-output or log-file line, and queued LaunchNotices. A moved-aside notice that
 * has not been answered is remembered in the defaults under kUnansweredMovedAsideStoreKey and
 * queued again at later starts. Each test starts from a fresh temp library, defaults file and log
 * capture, with an empty notice queue. The disk state is built with helpers for FIFOs, symlinks,
 * files of another user, full disks and file-size limits, and a test is skipped where the host
 * cannot make them.
 */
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
#include "support/AnotherUser.h"
#include "support/NotOurFile.h"
#include "support/RefusingFolder.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "support/model/QueuedLaunchNotices.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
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
    // The notice queue is shared across the process, so it is cleared on both sides of every test
    // to stop notices leaking between tests.
    void SetUp() override { parlane::testing::clearLaunchNotices(); }
    void TearDown() override { parlane::testing::clearLaunchNotices(); }

    TempDir library;
    const platform::Library folders{library.path()};
    platform::UserDefaults defaults{platform::kBundleIdentifier, library / "defaults.plist"};
    LogCapture capture;
    // The store path every test expects open to use: Application Support/default.store under the
    // temp library.
    fs::path store() const { return library.path() / "Application Support/default.store"; }
};

// Lists files in the folder whose names contain ".broken-", the marker in a moved-aside store's
// dated name. An empty list means nothing was moved aside.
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
    // An empty environment map is not a test host, so the real store path under the library is
    // used.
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
    // 8192 bytes of filler are not a database. The -wal and -shm files must follow the store to
    // the same dated name.
    parlane::testing::writeFile(store(), std::string(8192, 'x'));
    parlane::testing::writeFile(store().string() + "-wal", "wal");
    parlane::testing::writeFile(store().string() + "-shm", "shm");

    auto opened = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_EQ(opened.outcome->kind, PersistenceBootstrap::Outcome::Kind::movedAside);
    fs::path aside = opened.outcome->store;
    EXPECT_EQ(aside.parent_path(), store().parent_path());
    EXPECT_TRUE(aside.filename().string().starts_with("default.store.broken-"));
    // The dated part has a fixed width, so the name's length must equal that of the pattern
    // string.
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
    // The message carries the kept file's path and the error text, and reveal points at the same
    // path.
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
    // Closes the fresh store before the later opens in this same test reuse it.
    moved.container.reset();
    const auto first = LaunchNotice::next();
    ASSERT_TRUE(first);
    // A moved-aside notice carries the defaults key as its answer mark, which is how answering it
    // clears the mark.
    EXPECT_EQ(first->answerMark, kUnansweredMovedAsideStoreKey);

    // The next starts (a new process each: an empty queue) open the fresh store and tell where the old one went,
    // and no longer that they started with an empty history: the one in use has grown since.
    LaunchNotice later = *first;
    // Only the message differs: the title, the reveal path and the answer mark must all equal the
    // first notice's.
    later.message = "An earlier start of Parlane couldn't open your history file. That file has been kept \u2014 "
                    "nothing was deleted \u2014 and moved to:\n\n" +
        moved.outcome->store.string() + "\n\nDetails for support:\n" + moved.outcome->error;
    // Two starts in a row show that the notice repeats while the mark stays.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        parlane::testing::clearLaunchNotices();
        auto opened = PersistenceBootstrap::open({}, folders, defaults);
        EXPECT_EQ(opened.outcome, PersistenceBootstrap::Outcome::opened());
        EXPECT_EQ(LaunchNotice::next(), later);
        EXPECT_EQ(parlane::testing::queuedLaunchNotices(), 0u);
    }

    // Answered (the notice removes its mark), it stays away.
    defaults.remove(first->answerMark);
    parlane::testing::clearLaunchNotices();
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
    // Side files left by the earlier opens are removed so that only the new filler store is
    // present.
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(store().string() + suffix);
    parlane::testing::writeFile(store(), std::string(8192, 'x'));
    auto again = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_EQ(again.outcome->kind, PersistenceBootstrap::Outcome::Kind::movedAside);
    // The older notice comes first and carries no answer mark, so answering it cannot clear the
    // new mark. The new notice follows and takes over the mark.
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
    // 2 << 20 is 2,097,152 bytes of 'x' after the prefix, far more than a notice shows.
    const std::string details = "disk I/O error " + std::string(2 << 20, 'x');
    defaults.set(kUnansweredMovedAsideStoreKey,
                 platform::DefaultsDictionary{{"store", aside.string()}, {"error", details}});
    (void)PersistenceBootstrap::open({}, folders, defaults);
    const auto notice = LaunchNotice::next();
    ASSERT_TRUE(notice);
    const std::string support = "Details for support:\n";
    const auto at = notice->message.find(support);
    ASSERT_NE(at, std::string::npos) << notice->message.substr(0, 200);
    // What follows the support heading is exactly boundedText of the details, and the whole
    // message stays within twice kShownTextBytes.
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
    // Closes the log file when the test ends, including when an ASSERT returns early.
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
    // offset 0, 1 and 2 cover the seconds open may read after "now" was taken here, so every dated
    // name it can pick already exists.
    for (int offset = 0; offset <= 2; ++offset)
        parlane::testing::writeFile(store().string() + ".broken-" +
                                        PersistenceBootstrap::timestamp(now + std::chrono::seconds(offset)),
                                    "older");
    const auto inMemory = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_EQ(inMemory.outcome->kind, PersistenceBootstrap::Outcome::Kind::inMemory);
    platform::Logger::closeLogFile();

    const std::string log = platform::readFile(logFile).value_or("");
    // Both outcomes must appear in the log file, each with its own wording and error text.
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
    // Opening a FIFO for reading blocks until a writer appears. returnsWithoutWaitingOn fails the
    // test if open waits on it.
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
    // lstat, which does not follow links, shows that the kept item is still the FIFO itself.
    ASSERT_EQ(::lstat(outcome.store.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(file, store());
}

TEST_F(PersistenceBootstrapTest, ALinkAtTheStoresPlaceIsMovedAsideUnfollowedAndAFreshStoreOpens)
{
    fs::create_directories(store().parent_path());
    // A store kept on another disk that is not mounted now.
    fs::create_symlink(library.path() / "unmounted/default.store", store());
    // endsOnItsOwn yields nothing if open hangs on the link.
    const auto opened = parlane::testing::endsOnItsOwn([this] {
        const auto result = PersistenceBootstrap::open({}, folders, defaults);
        return std::pair(*result.outcome, result.container->file());
    });
    ASSERT_TRUE(opened) << "the start never ended";
    const auto& [outcome, file] = *opened;
    ASSERT_EQ(outcome.kind, PersistenceBootstrap::Outcome::Kind::movedAside);
    // The link itself was moved aside and still points where it did. A regular file now stands at
    // the store path, and the missing target folder was never made.
    EXPECT_EQ(fs::read_symlink(outcome.store), library.path() / "unmounted/default.store");
    EXPECT_EQ(file, store());
    EXPECT_EQ(fs::symlink_status(store()).type(), fs::file_type::regular);
    EXPECT_FALSE(fs::exists(library.path() / "unmounted"));
    const auto notice = LaunchNotice::next();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Your history file couldn't be opened");
    EXPECT_NE(notice->message.find("a symbolic link, which is not followed"), std::string::npos) << notice->message;
}

// Nothing that is not ours joins the user's history. A store file that is not ours goes aside whole, as it is; a log
// or journal that is not ours stays behind when the user's store goes aside, so the kept copy is the user's alone, and
// a fresh store opens; an index that is not ours, with no log of the user's beside it, goes, and the history opens.
TEST_F(PersistenceBootstrapTest, NothingThatIsNotOursJoinsTheUsersHistory)
{
    using parlane::testing::NotOurFile;
    // Each kind of foreign file is placed at the store path or at one of its side files. For a
    // side file, a real store with one take is written first so that there is history to keep.
    for (const auto kind : NotOurFile::kKinds) {
        for (const std::string suffix : {"", "-wal", "-shm", "-journal"}) {
            if (!suffix.empty())
                parlane::testing::writeStoreWithTake(store());
            const NotOurFile theirs(kind, store().string() + suffix);
            if (!theirs.made())
                GTEST_SKIP() << NotOurFile::skipReason();
            SCOPED_TRACE(theirs.name() + (" at " + store().filename().string() + suffix));
            std::optional<PersistenceBootstrap::Outcome> outcome;
            {
                const auto opened = PersistenceBootstrap::open({}, folders, defaults);
                outcome = opened.outcome;
                EXPECT_EQ(opened.container->file(), store());
                // A foreign index is dropped and the history opens in place with its one take.
                if (suffix == "-shm") {
                    EXPECT_EQ(opened.container->mainContext().fetchCount<DictationSession>(), 1);
                }
            }
            // Whatever was planted, the store now at the path belongs to this user and has a
            // single name.
            struct stat info {};
            ASSERT_EQ(::stat(store().c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, ::geteuid());
            EXPECT_EQ(info.st_nlink, 1u);
            std::string messages;
            while (const auto notice = LaunchNotice::next())
                messages += notice->message;
            if (suffix == "-shm") {
                EXPECT_EQ(outcome, PersistenceBootstrap::Outcome::opened());
                EXPECT_TRUE(brokenFiles(store().parent_path()).empty());
                if (kind == NotOurFile::Kind::secondName)
                    theirs.expectUntouched();
            } else {
                // For the store file and for the -wal and -journal files, the store is moved aside
                // and the notice gives the reason the file was refused.
                ASSERT_EQ(outcome->kind, PersistenceBootstrap::Outcome::Kind::movedAside);
                EXPECT_NE(messages.find(theirs.reason()), std::string::npos) << messages;
                const fs::path kept = outcome->store;
                if (suffix.empty()) {
                    // A foreign store file is moved aside whole and must be unchanged at its new
                    // name.
                    theirs.expectUntouched(kept);
                } else {
                    // A foreign log stays behind, and the kept copy still opens with its one take.
                    EXPECT_FALSE(platform::somethingAt(kept.string() + suffix)) << "theirs went with the kept copy";
                    if (kind == NotOurFile::Kind::secondName)
                        theirs.expectUntouched();
                    platform::ModelContainer copy(PersistenceBootstrap::schema(), kept);
                    EXPECT_EQ(copy.mainContext().fetchCount<DictationSession>(), 1);
                }
                // Every file of both the kept copy and the store is removed and the mark is
                // cleared, so the next kind starts from nothing.
                for (const std::string moved : {"", "-wal", "-shm", "-journal"})
                    fs::remove(kept.string() + moved);
            }
            for (const std::string side : {"", "-wal", "-shm", "-journal"})
                fs::remove(store().string() + side);
            defaults.remove(kUnansweredMovedAsideStoreKey);
        }
    }
}

// A log another user made for a store of theirs, left as the user's store's log: the store goes aside without it, and
// the kept copy holds the user's history, not their table (nor would its close write their pages into it).
TEST_F(PersistenceBootstrapTest, ALogOfAnotherUsersNeverBecomesTheKeptCopysLog)
{
    if (!parlane::testing::AnotherUser::get())
        GTEST_SKIP() << parlane::testing::AnotherUser::skipReason();
    const fs::path theirs = library.path() / "theirs.store";
    {
        // With WAL journaling and no checkpoint on close, the insert stays in the -wal file,
        // giving a real log that belongs to another database.
        SQLite::Database db(theirs.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("PRAGMA journal_mode=WAL");
        ASSERT_EQ(sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
        db.exec("CREATE TABLE Theirs (x)");
        db.exec("INSERT INTO Theirs VALUES (1)");
    }
    const std::string log = parlane::testing::readFile(theirs.string() + "-wal");
    ASSERT_FALSE(log.empty());
    parlane::testing::writeStoreWithTake(store());
    // That log is planted as this store's -wal and owned by the other user.
    const parlane::testing::NotOurFile planted(parlane::testing::NotOurFile::Kind::anotherUsers,
                                               store().string() + "-wal", log);

    auto opened = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_EQ(opened.outcome->kind, PersistenceBootstrap::Outcome::Kind::movedAside);
    opened.container.reset();
    const fs::path kept = opened.outcome->store;
    // The planted log did not follow the store, and the kept copy still holds the user's one take.
    EXPECT_FALSE(platform::somethingAt(kept.string() + "-wal"));
    platform::ModelContainer copy(PersistenceBootstrap::schema(), kept);
    EXPECT_EQ(copy.mainContext().fetchCount<DictationSession>(), 1);
}

// An index another user plants beside the store after a clean quit holds nothing the store needs: it goes, and the
// history opens where it is, start after start. Where the folder is not the user's it is left alone, and the start
// runs in memory with the history where it was. Beside a log of the user's it is left too: the store goes aside with
// its log, and the fresh store beside it, with no log, opens without it.
TEST_F(PersistenceBootstrapTest, AnIndexOfAnotherUsersNeverMovesTheHistoryAsideByItself)
{
    using parlane::testing::NotOurFile;
    if (!parlane::testing::AnotherUser::get())
        GTEST_SKIP() << parlane::testing::AnotherUser::skipReason();
    const fs::path index = store().string() + "-shm";
    parlane::testing::writeStoreWithTake(store());
    // Two starts in a row, each with a freshly planted index, must both open the history in place.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const NotOurFile planted(NotOurFile::Kind::anotherUsers, index, "7 byte");
        const auto opened = PersistenceBootstrap::open({}, folders, defaults);
        EXPECT_EQ(opened.outcome, PersistenceBootstrap::Outcome::opened());
        EXPECT_EQ(opened.container->mainContext().fetchCount<DictationSession>(), 1);
    }
    EXPECT_TRUE(brokenFiles(store().parent_path()).empty());

    {
        // A log of the user's beside it, as a start that ended without closing the store leaves one.
        parlane::testing::writeFile(store().string() + "-wal", std::string(4096, 'w'));
        const NotOurFile planted(NotOurFile::Kind::anotherUsers, index, "7 byte");
        auto opened = PersistenceBootstrap::open({}, folders, defaults);
        ASSERT_EQ(opened.outcome->kind, PersistenceBootstrap::Outcome::Kind::movedAside);
        const fs::path kept = opened.outcome->store;
        // The user's own log moves with the kept copy, and the foreign index does not.
        EXPECT_EQ(parlane::testing::readFile(kept.string() + "-wal"), std::string(4096, 'w'));
        EXPECT_FALSE(platform::somethingAt(kept.string() + "-shm"));
        opened.container.reset();
        // Puts the kept store back at the store path without its log and clears the notices and
        // the mark, so the last part starts from a plain store.
        for (const std::string side : {"", "-wal", "-shm"})
            fs::remove(store().string() + side);
        ASSERT_EQ(platform::moveItem(kept, store()), std::error_code());
        fs::remove(kept.string() + "-wal");
        parlane::testing::clearLaunchNotices();
        defaults.remove(kUnansweredMovedAsideStoreKey);
    }

    const NotOurFile planted(NotOurFile::Kind::anotherUsers, index, "7 byte");
    // The folder is made writable by everyone and then given to the other user through
    // AnotherUser::giveAway.
    fs::permissions(store().parent_path(), fs::perms(0777));
    ASSERT_TRUE(parlane::testing::AnotherUser::get()->giveAway(store().parent_path()));
    const auto opened = PersistenceBootstrap::open({}, folders, defaults);
    // The foreign index cannot be removed here, so open runs in memory. SQLite error 14 is its
    // cannot-open code, and the error names the index and the reason it was refused.
    ASSERT_EQ(opened.outcome->kind, PersistenceBootstrap::Outcome::Kind::inMemory);
    EXPECT_EQ(opened.outcome->error,
              "unable to open database file (" + index.string() + ": " + planted.reason() + ") (SQLite error 14)");
    planted.expectUntouched();
    EXPECT_TRUE(brokenFiles(store().parent_path()).empty());
    EXPECT_TRUE(platform::isOurFile(store())) << "the history is where it was";
    const auto notice = LaunchNotice::next();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Parlane can't save to disk right now");
}

// A store file the user may only read (a restore or sync tool kept 0400) would open for reading only, and every save
// would fail: the start runs in memory and says so, as it does for a folder the user may not write in, with nothing
// made beside the store; once the user may write it again, the next start opens it and saves.
TEST_F(PersistenceBootstrapTest, AStoreTheUserMayOnlyReadRunsInMemoryUntilTheyMayWriteIt)
{
    parlane::testing::writeStoreWithTake(store());
    // owner_read alone leaves mode 0400.
    fs::permissions(store(), fs::perms::owner_read);
    {
        // Root writes any file.
        const parlane::testing::WithoutFileAccessOverride asTheUser;
        // Probes write access directly. If the open for writing succeeds, no read-only store can
        // be made on this host and the test is skipped.
        if (const int probe = ::open(store().c_str(), O_WRONLY | O_CLOEXEC); probe >= 0) {
            ::close(probe);
            GTEST_SKIP() << "this thread can still write a read-only file";
        }
        const auto opened = PersistenceBootstrap::open({}, folders, defaults);
        ASSERT_EQ(opened.outcome->kind, PersistenceBootstrap::Outcome::Kind::inMemory);
        // SQLite error 8 is its read-only code.
        EXPECT_EQ(opened.outcome->error,
                  "attempt to write a readonly database (" + store().string() +
                      ": Permission denied) (SQLite error 8)");
    }
    const auto notice = LaunchNotice::next();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Parlane can't save to disk right now");
    // Nothing was created beside the store: no -wal and no -shm.
    for (const char* side : {"-wal", "-shm"})
        EXPECT_FALSE(platform::somethingAt(store().string() + side)) << side;
    EXPECT_TRUE(brokenFiles(store().parent_path()).empty());

    // With mode 0600 restored, the next start opens the store in place and a new take saves.
    fs::permissions(store(), fs::perms(0600));
    parlane::testing::clearLaunchNotices();
    const auto opened = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_EQ(opened.outcome, PersistenceBootstrap::Outcome::opened());
    auto& context = opened.container->mainContext();
    EXPECT_EQ(context.fetchCount<DictationSession>(), 1);
    context.insert(std::make_shared<DictationSession>(platform::Uuid::random(), std::chrono::system_clock::now(), 1.0,
                                                      std::nullopt, "raw", "text", "text", "stt", std::nullopt, "en",
                                                      std::vector<std::string>{}, false));
    EXPECT_NO_THROW(context.save());
}

// SQLite seeds its random numbers from /dev/urandom when it first needs them, at the first write of a fresh store: a
// write that then fails (a full disk at a first start) is a fault of the disk, and the start runs in memory with
// nothing moved aside.
TEST_F(PersistenceBootstrapTest, AFreshStoreWhoseFirstWriteFailsRunsInMemoryWithAnIOError)
{
    // Seeded again at its next use, as in a process that has not used it yet.
    sqlite3_randomness(0, nullptr);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // A file-size limit of 0 makes any write that grows a file fail. SIGXFSZ is ignored so the
    // write returns an error instead of the signal ending the process.
    rlimit none = before;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    // The limit and the handler are restored right after open, before any assertion can return
    // early and leave them changed.
    auto opened = PersistenceBootstrap::open({}, folders, defaults);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_EQ(opened.outcome->kind, PersistenceBootstrap::Outcome::Kind::inMemory);
    // The failure is reported as a disk I/O error, and nothing was moved aside.
    EXPECT_TRUE(opened.outcome->error.starts_with("disk I/O error")) << opened.outcome->error;
    EXPECT_TRUE(brokenFiles(store().parent_path()).empty());
}

TEST_F(PersistenceBootstrapTest, TakenDatedNameMeansRunningInMemory)
{
    const auto now = std::chrono::system_clock::now();
    // A short text is enough for open to read it and judge it not a database.
    parlane::testing::writeFile(store(), "garbage that is no database at all, long enough to be read");
    // Both seconds around now are taken, so whichever second the open reads, its dated name is occupied.
    for (int offset = 0; offset <= 2; ++offset)
        parlane::testing::writeFile(store().string() + ".broken-" +
                                        PersistenceBootstrap::timestamp(now + std::chrono::seconds(offset)),
                                    "older");

    auto opened = PersistenceBootstrap::open({}, folders, defaults);
    // No file behind the container, and the original text still sits at the store path unchanged.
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
    // No reveal path, since nothing was moved aside.
    EXPECT_FALSE(notice->reveal);
    // Where no speech engine runs, the notice does not speak of dictation.
    EXPECT_EQ(opened.outcome->noticeText(false), "Nothing" + mend);
}

// The dated -wal name is taken, so the -wal cannot follow the store. moveAside must fail and put
// the store back, leaving the store, its log and the other file as they were.
TEST_F(PersistenceBootstrapTest, SideFileThatCannotFollowPutsTheStoreBack)
{
    const auto now = std::chrono::system_clock::now();
    parlane::testing::writeFile(store(), "store");
    parlane::testing::writeFile(store().string() + "-wal", "wal");
    const fs::path dated = store().string() + ".broken-" + PersistenceBootstrap::timestamp(now);
    parlane::testing::writeFile(dated.string() + "-wal", "someone else's");

    // moveAside is called directly with the same "now" used to build the dated names.
    EXPECT_FALSE(PersistenceBootstrap::moveAside(store(), now));
    EXPECT_EQ(platform::readFile(store()), "store");
    EXPECT_EQ(platform::readFile(store().string() + "-wal"), "wal");
    EXPECT_FALSE(fs::exists(dated));
    EXPECT_EQ(platform::readFile(dated.string() + "-wal"), "someone else's");
}

TEST_F(PersistenceBootstrapTest, TestHostTouchesNothingOnDisk)
{
    // Each listed variable on its own, even with an empty value, marks a test host. open then
    // returns no outcome and a container with no file.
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
    // The store's folder was never created, and no notice was queued.
    EXPECT_FALSE(fs::exists(library.path() / "Application Support"));
    EXPECT_EQ(parlane::testing::queuedLaunchNotices(), 0u);
    // No variables, or an unrelated one, is not a test host.
    EXPECT_FALSE(isTestHost({}));
    EXPECT_FALSE(isTestHost({{"PARLANE_UI", "1"}}));
}

// storeContents gives absent for no file and empty for a store with only non-user records. It
// gives occupied both for a store with a take and for unreadable junk.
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
    // SmallDisk mounts a small disk at the store's folder. The test is skipped when the host
    // cannot provide one.
    SmallDisk disk(store().parent_path());
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    parlane::testing::writeStoreWithTake(store());

    disk.fill();
    // A full disk makes open run in memory with the store left where it is and nothing moved
    // aside.
    auto full = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_EQ(full.outcome->kind, PersistenceBootstrap::Outcome::Kind::inMemory);
    EXPECT_FALSE(full.container->file());
    EXPECT_TRUE(brokenFiles(store().parent_path()).empty());
    EXPECT_TRUE(fs::exists(store()));
    full.container.reset();

    disk.makeRoom();
    parlane::testing::clearLaunchNotices();
    // After room is made, the next start opens the same store with its one take and queues no
    // notice.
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
    // On a full disk the fresh store cannot be made after the move. The filler store and its -wal
    // are moved back, and the start runs in memory with the original "not a database" error.
    auto opened = PersistenceBootstrap::open({}, folders, defaults);
    ASSERT_EQ(opened.outcome->kind, PersistenceBootstrap::Outcome::Kind::inMemory);
    EXPECT_NE(opened.outcome->error.find("not a database"), std::string::npos) << opened.outcome->error;
    EXPECT_EQ(platform::readFile(store()), garbage);
    EXPECT_EQ(platform::readFile(store().string() + "-wal"), "wal");
    // No -shm was created, and no dated file remains.
    EXPECT_FALSE(fs::exists(store().string() + "-shm"));
    EXPECT_TRUE(brokenFiles(store().parent_path()).empty());
}

TEST_F(PersistenceBootstrapTest, StoreOfANewerProgramIsMovedAside)
{
    parlane::testing::writeStoreWithTake(store());
    {
        auto schema = PersistenceBootstrap::schema();
        // Opening with the version raised by one marks the store as written by a newer schema.
        schema.version += 1;
        platform::ModelContainer newer(schema, store());
    }
    auto opened = PersistenceBootstrap::open({}, folders, defaults);
    // A store from a newer schema is moved aside with an error that says so, and the fresh store
    // starts empty.
    ASSERT_EQ(opened.outcome->kind, PersistenceBootstrap::Outcome::Kind::movedAside);
    EXPECT_NE(opened.outcome->error.find("newer"), std::string::npos) << opened.outcome->error;
    EXPECT_EQ(opened.container->mainContext().fetchCount<DictationSession>(), 0);
}
