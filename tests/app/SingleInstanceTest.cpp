// One process per Library folder: where its socket lives, what it takes over, what a peer may send it.
#include "app/SingleInstance.h"

#include "platform/files/UserFolders.h"
#include "platform/log/LogCapture.h"
#include "support/AnotherUser.h"
#include "support/ChildTest.h"
#include "support/Fifo.h"
#include "support/NotOurFile.h"
#include "support/RefusingFolder.h"
#include "support/WaitUntil.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace parlane;
using parlane::testing::ChildTest;
using parlane::testing::RefusingFolder;
using parlane::testing::ScopedEnv;
using parlane::testing::waitUntil;
using parlane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    // A later start on a thread of its own while this thread's loop turns, so that a first instance made on this
    // thread can answer it.
    SingleInstance::Role startBeside(const fs::path& library)
    {
        // Written only by the worker thread and read only after that thread has been joined.
        std::optional<SingleInstance::Role> role;
        QEventLoop loop;
        const std::unique_ptr<QThread> thread(
            QThread::create([&] { role = SingleInstance(library, runtimeFolder).start(); }));
        // Connected before the thread starts, so that a start which ends at once still quits the
        // loop instead of leaving exec waiting forever.
        QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
        thread->start();
        // While this loop turns, a first instance living on this thread can accept the connection
        // and answer it.
        loop.exec();
        thread->wait();
        return *role;
    }

    TempDir runtime; // made 0700, as a session's runtime folder is
    // The runtime folder the starts are handed; the process's environment names another, which none may use.
    std::optional<fs::path> runtimeFolder = runtime.path();
    TempDir elsewhere;
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", elsewhere.path().c_str()};
    TempDir dir;
    fs::path library() const { return dir / "Library"; }
    // Both paths are derived from the Library folder, so every case works inside the test's own
    // TempDir.
    fs::path lockFile() const { return library() / SingleInstance::kLockFileName; }
};

// Another process on the Library folder: a running Parlane, or one that holds the lock and answers nowhere (hung).
ChildTest holderOf(const fs::path& library, const char* role, const std::optional<fs::path>& runtime)
{
    // Runs the disabled test below in a child process; when no runtime folder is given,
    // XDG_RUNTIME_DIR is passed as nullopt rather than as a path.
    return ChildTest("SingleInstanceChild.DISABLED_HoldsTheLibrary",
                     {{"PARLANE_CHILD_LIBRARY", library.string()},
                      {"PARLANE_CHILD_ROLE", role},
                      {"XDG_RUNTIME_DIR", runtime ? std::optional(runtime->string()) : std::nullopt}});
}

// What a socket of another user's that is not listening any more leaves at `path`.
void leaveAnotherUsersSocket(const std::string& path)
{
    // Binding creates the socket file, and closing without unlinking leaves that file behind with
    // no listener. The file is then given to the other user.
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and at most size - 1 bytes are copied, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(socket);
    ASSERT_TRUE(parlane::testing::AnotherUser::get()->giveAway(path));
}

// Returns the pid that QLockFile reads from the file, or nullopt when getLockInfo cannot parse it.
std::optional<qint64> lockOwner(const fs::path& file)
{
    QLockFile lock(QString::fromStdString(file.string()));
    qint64 pid = 0;
    QString host, application;
    return lock.getLockInfo(&pid, &host, &application) ? std::optional(pid) : std::nullopt;
}

} // namespace

TEST_F(SingleInstanceTest, SocketLivesInThePrivateRuntimeFolderElseInTheLibrary)
{
    // The Library folder does not exist yet, so the fallback name is built with weakly_canonical.
    const std::string inLibrary = (fs::weakly_canonical(library()) / SingleInstance::kSocketFileName).string();
    TempDir open;
    // Mode 0755: group and others may enter, so this folder is refused.
    fs::permissions(open.path(),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec);
    const fs::path foreign = dir / "foreign";
    fs::create_directory(foreign);
    const auto& anotherUser = parlane::testing::AnotherUser::get();
    if (anotherUser) {
        ASSERT_TRUE(anotherUser->giveAway(foreign));
    }
    struct Case {
        const char* name;
        std::optional<std::string> runtimeFolder;
        std::string expectedFolder;
    };
    // Every case but the first must fall back to the socket name inside the Library.
    std::vector<Case> cases{
        {"private runtime folder", runtime.path().string(), runtime.path().string()},
        {"others may enter it", open.path().string(), ""},
        {"relative", "run/user", ""},
        {"missing", (dir / "missing").string(), ""},
        {"unset", std::nullopt, ""},
    };
    if (anotherUser)
        cases.push_back({"another user's", foreign.string(), ""});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runtimeFolder = c.runtimeFolder ? std::optional<fs::path>(*c.runtimeFolder) : std::nullopt;
        const std::string name = SingleInstance::serverName(library(), runtimeFolder).toStdString();
        if (c.expectedFolder.empty()) {
            EXPECT_EQ(name, inLibrary);
            continue;
        }
        // A name in the runtime folder sits directly in that folder and starts with "parlane-".
        EXPECT_EQ(fs::path(name).parent_path(), c.expectedFolder);
        EXPECT_TRUE(fs::path(name).filename().string().starts_with("parlane-")) << name;
        // A path spelled with "." and ".." names the same socket, and a different Library names a
        // different one.
        EXPECT_EQ(SingleInstance::serverName(library() / "." / ".." / "Library", runtimeFolder),
                  QString::fromStdString(name))
            << "one folder, one socket";
        EXPECT_NE(SingleInstance::serverName(dir / "Other", runtimeFolder), QString::fromStdString(name));
    }
    // The skip comes only after every other case has been checked.
    if (!anotherUser)
        GTEST_SKIP() << "every case but another user's folder passed: " << parlane::testing::AnotherUser::skipReason();
}

TEST_F(SingleInstanceTest, SecondStartAsksTheFirstThroughItsSocket)
{
    for (const bool privateRuntime : {true, false}) {
        SCOPED_TRACE(privateRuntime);
        runtimeFolder = privateRuntime ? std::optional(runtime.path()) : std::nullopt;
        SingleInstance first(library(), runtimeFolder);
        QSignalSpy asked(&first, &SingleInstance::openRequested);
        ASSERT_EQ(first.start(), SingleInstance::Role::primary);
        // The primary's socket file exists at the name a later start would compute.
        EXPECT_TRUE(fs::exists(SingleInstance::serverName(library(), runtimeFolder).toStdString()));
        EXPECT_EQ(startBeside(library()), SingleInstance::Role::secondary);
        EXPECT_TRUE(waitUntil([&] { return asked.count() == 1; }, "the first instance to be asked once"));
    }
}

TEST_F(SingleInstanceTest, AnUnreadableLockThatNobodyHoldsIsTakenOver)
{
    // An empty file, garbled bytes, and text naming pid -1; none of them names a live holder.
    for (const std::string content : {"", "\x01garbled\n", "-1\nparlane\n"}) {
        SCOPED_TRACE(content);
        fs::create_directories(library());
        std::ofstream(lockFile(), std::ios::binary) << content;
        platform::LogCapture log;
        SingleInstance instance(library(), runtimeFolder);
        ASSERT_EQ(instance.start(), SingleInstance::Role::primary);
        // After the takeover the lock names this process.
        EXPECT_EQ(lockOwner(lockFile()), ::getpid());
        // A later start is secondary, so the lock taken over guards again.
        EXPECT_EQ(startBeside(library()), SingleInstance::Role::secondary) << "and it guards again";
    }
}

TEST_F(SingleInstanceTest, AnUnreadableLockOfALiveProcessIsNotTakenOver)
{
    SingleInstance first(library(), runtimeFolder);
    QSignalSpy asked(&first, &SingleInstance::openRequested);
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    // Written over in place: the first still holds the file.
    std::ofstream(lockFile(), std::ios::binary | std::ios::trunc) << "\x01garbled";
    // The garbled file is not taken over while its holder lives, and the first instance is asked.
    EXPECT_EQ(startBeside(library()), SingleInstance::Role::secondary);
    EXPECT_TRUE(waitUntil([&] { return asked.count() == 1; }, "the first instance to be asked once"));

    // Replaced by another file: nobody holds that one, but the first still answers on the socket.
    fs::remove(lockFile());
    std::ofstream(lockFile(), std::ios::binary) << "";
    EXPECT_EQ(startBeside(library()), SingleInstance::Role::secondary);
    EXPECT_TRUE(waitUntil([&] { return asked.count() == 2; }, "the first instance to be asked twice"));
}

TEST_F(SingleInstanceTest, AStartThatCannotWriteTheLockFindsTheOneRunningUnguarded)
{
    fs::create_directories(library());
    // Makes the Library unwritable for this test; a thread that can still write there skips the
    // test.
    RefusingFolder full(library());
    if (!full.refuses())
        GTEST_SKIP() << "this thread can still write into a read-only folder";
    platform::LogCapture log;
    SingleInstance first(library(), runtimeFolder);
    QSignalSpy asked(&first, &SingleInstance::openRequested);
    // No lock can be written, yet the start still listens, which is why the next start finds it.
    ASSERT_EQ(first.start(), SingleInstance::Role::unguarded);
    EXPECT_EQ(startBeside(library()), SingleInstance::Role::secondary);
    EXPECT_TRUE(waitUntil([&] { return asked.count() == 1; }, "the first instance to be asked once"));

    // Once the lock can be written, a start that takes it still leaves the one that runs.
    full.release();
    EXPECT_EQ(startBeside(library()), SingleInstance::Role::secondary);
    EXPECT_TRUE(waitUntil([&] { return asked.count() == 2; }, "the first instance to be asked twice"));
    // The start that could take the lock once the folder was writable left no lock file behind
    // after finding the running one.
    EXPECT_FALSE(fs::exists(lockFile()));
}

TEST_F(SingleInstanceTest, APeerThatSendsNoLineEndIsCutOffAndOthersAreStillHeard)
{
    SingleInstance instance(library(), runtimeFolder);
    QSignalSpy asked(&instance, &SingleInstance::openRequested);
    ASSERT_EQ(instance.start(), SingleInstance::Role::primary);

    QLocalSocket flood;
    flood.connectToServer(SingleInstance::serverName(library(), runtimeFolder));
    ASSERT_TRUE(flood.waitForConnected(5000));
    // One MiB with no newline is more than one request may hold, so the server closes this peer.
    flood.write(QByteArray(1 << 20, 'x'));
    EXPECT_TRUE(waitUntil([&] { return flood.state() == QLocalSocket::UnconnectedState; },
                          "the flooding socket to be disconnected"))
        << "the peer was not cut off";

    // Just under the bound, then a request: both are lines, and the request is heard.
    QLocalSocket peer;
    peer.connectToServer(SingleInstance::serverName(library(), runtimeFolder));
    ASSERT_TRUE(peer.waitForConnected(5000));
    // The x's and their newline make a line kMaxRequestBytes long, which is still accepted; "open"
    // follows as a second line.
    peer.write(QByteArray(SingleInstance::kMaxRequestBytes - 1, 'x') + "\nopen\n");
    EXPECT_TRUE(waitUntil([&] { return asked.count() == 1; }, "the first instance to be asked once"));
    // The long line did not get the peer cut off.
    EXPECT_EQ(peer.state(), QLocalSocket::ConnectedState);
    // Neither the flood nor the long line counted as a request.
    EXPECT_EQ(asked.count(), 1) << "nothing of the flood counted as a request";
}

// The other process of these tests (see holderOf); it prints "ready", then "asked" for every request, until killed.
// "runs": a Parlane; "holds": the lock and no socket; "listens": a socket at the first name that never answers.
TEST(SingleInstanceChild, DISABLED_HoldsTheLibrary)
{
    // Both variables are set by holderOf in the parent.
    const fs::path library = std::getenv("PARLANE_CHILD_LIBRARY");
    const std::string role = std::getenv("PARLANE_CHILD_ROLE");
    // As the program's entry reads it.
    const auto runtimeFolder = platform::UserFolders::fromEnvironment(platform::processEnvironment()).runtime;
    // Kept in an optional so that the "runs" instance lives until the process is killed.
    std::optional<SingleInstance> instance;
    if (role == "runs") {
        instance.emplace(library, runtimeFolder);
        ASSERT_EQ(instance->start(), SingleInstance::Role::primary);
        QObject::connect(&*instance, &SingleInstance::openRequested, [] { std::cout << "asked" << std::endl; });
    } else if (role == "listens") {
        fs::create_directories(library);
        const std::string path = SingleInstance::serverName(library, runtimeFolder).toStdString();
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address copy below would cut a longer path short.
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Listens but never accepts, so connections queue and are never answered.
        ASSERT_EQ(::listen(listener, 16), 0);
    } else {
        fs::create_directories(library);
        // "holds": an exclusive flock plus the pid line, with no socket anywhere.
        const int lock = ::open((library / SingleInstance::kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        const std::string pid = std::to_string(::getpid()) + "\n";
        ASSERT_EQ(::write(lock, pid.data(), pid.size()), ssize_t(pid.size()));
    }
    std::cout << "ready" << std::endl;
    // Runs until the parent kills the process, keeping the instance, the listener and the lock
    // descriptor alive.
    QEventLoop().exec();
}

TEST_F(SingleInstanceTest, AStartUnderAnotherRuntimeFolderOrNoneFindsTheRunningOne)
{
    auto running = holderOf(library(), "runs", runtime.path());
    ASSERT_FALSE(running.waitFor("ready").empty()) << running.output();
    TempDir otherRuntime;
    // Another runtime folder, none, and the holder's own folder: each start still reaches the
    // running child.
    const std::optional<fs::path> runtimes[] = {otherRuntime.path(), std::nullopt, runtime.path()};
    for (const auto& folder : runtimes) {
        SCOPED_TRACE(folder ? folder->string() : "unset");
        runtimeFolder = folder;
        EXPECT_EQ(SingleInstance(library(), runtimeFolder, nullptr, 1).start(), SingleInstance::Role::secondary);
        // The child prints "asked" once for each start that reached it.
        EXPECT_FALSE(running.waitFor("asked").empty()) << running.output();
    }
}

TEST_F(SingleInstanceTest, ALockHeldByALiveProcessIsNeverRunPast)
{
    auto hung = holderOf(library(), "holds", runtime.path());
    ASSERT_FALSE(hung.waitFor("ready").empty()) << hung.output();
    for (const bool runtimeSet : {true, false}) {
        runtimeFolder = runtimeSet ? std::optional(runtime.path()) : std::nullopt;
        platform::LogCapture log;
        SingleInstance start(library(), runtimeFolder, nullptr, 1);
        // The lock is held and no socket answers, so the start refuses rather than running beside
        // the holder.
        EXPECT_EQ(start.start(), SingleInstance::Role::refused);
        EXPECT_EQ(start.holder(), hung.pid());
        EXPECT_TRUE(log.contains("the lock in " + library().string() + " is held by process " +
                                 std::to_string(hung.pid()) + ", which answers on no socket of the Library; leaving"));
        // A refused start leaves no socket at any of the Library's names.
        for (const QString& name : SingleInstance::serverNames(library(), runtimeFolder))
            EXPECT_FALSE(fs::exists(name.toStdString())) << "it listens nowhere";
    }
    // The kernel drops a flock when its holder dies, so the next start becomes primary.
    hung.kill();
    EXPECT_EQ(SingleInstance(library(), runtimeFolder, nullptr, 1).start(), SingleInstance::Role::primary)
        << "the lock of a killed process is free";
}

TEST_F(SingleInstanceTest, AFifoAtTheLocksPlaceHoldsNothingUp)
{
    fs::create_directories(library());
    parlane::testing::makeFifo(lockFile());
    platform::LogCapture log;
    // On a thread of Qt's, where its sockets work, run from the watchdog's.
    const auto role = parlane::testing::returnsWithoutWaitingOn(lockFile(), [this] {
        std::optional<SingleInstance::Role> started;
        const std::unique_ptr<QThread> thread(
            QThread::create([&] { started = SingleInstance(library(), runtimeFolder).start(); }));
        thread->start();
        thread->wait();
        return started;
    });
    ASSERT_TRUE(role) << "waited on it";
    // The FIFO is left in place, and the start runs unguarded.
    EXPECT_EQ(*role, SingleInstance::Role::unguarded);
    EXPECT_TRUE(log.contains("cannot take the lock in " + library().string() +
                             " (not a regular file) and no running instance answered; running unguarded"));

    SingleInstance first(library(), runtimeFolder);
    ASSERT_EQ(first.start(), SingleInstance::Role::unguarded);
    // Two unguarded starts still meet through the socket, so only one runs.
    EXPECT_EQ(startBeside(library()), SingleInstance::Role::secondary) << "still one at a time";
}

TEST_F(SingleInstanceTest, ALockFileThatIsNotOursIsLeftAsItIsAndTheStartRunsUnguarded)
{
    using parlane::testing::NotOurFile;
    fs::create_directories(library());
    for (const auto kind : NotOurFile::kKinds) {
        // Each kind is made at the lock's path in turn.
        const NotOurFile file(kind, lockFile());
        if (!file.made())
            GTEST_SKIP() << NotOurFile::skipReason();
        SCOPED_TRACE(file.name());
        platform::LogCapture log;
        {
            // Scoped so that the instance is destroyed before the log and the file are checked;
            // its teardown must leave the file untouched too.
            SingleInstance instance(library(), runtimeFolder);
            EXPECT_EQ(instance.start(), SingleInstance::Role::unguarded);
        }
        EXPECT_TRUE(log.contains("cannot take the lock in " + library().string() + " (" + file.reason() +
                                 ") and no running instance answered; running unguarded"));
        file.expectUntouched();
    }
}

TEST_F(SingleInstanceTest, ASocketAnotherUserListensOnIsNeverAsked)
{
    const auto& anotherUser = parlane::testing::AnotherUser::get();
    if (!anotherUser)
        GTEST_SKIP() << parlane::testing::AnotherUser::skipReason();
    // With no runtime folder, the only name is the socket inside the Library.
    runtimeFolder = std::nullopt;
    // Others may pass through the test folder and may write into the Library, so the other user
    // can bind the socket there.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::create_directories(library());
    fs::permissions(library(), fs::perms::all);
    const std::string socketPath = SingleInstance::serverName(library(), runtimeFolder).toStdString();

    // Another user listening where our socket would be, open to anyone: it reports how many bytes the first to
    // connect sent it.
    int report[2];
    // The child writes "L" once it listens, then '0' or 'R' for whether its first peer sent any
    // bytes.
    ASSERT_EQ(::pipe(report), 0);
    const pid_t other = anotherUser->fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::close(report[0]);
        ::umask(0);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0)
            ::_exit(4);
        (void)!::write(report[1], "L", 1);
        // Only the first connection is read, until it closes.
        const int peer = ::accept(listener, nullptr, nullptr);
        char bytes[64];
        ssize_t received = 0;
        for (ssize_t count; peer >= 0 && (count = ::read(peer, bytes, sizeof bytes)) > 0;)
            received += count;
        const char said = received == 0 ? '0' : 'R';
        (void)!::write(report[1], &said, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    char listening = 0;
    // Blocks until the child listens, so the start below finds the socket in place.
    ASSERT_EQ(::read(report[0], &listening, 1), 1) << "the other user could not listen";

    platform::LogCapture log;
    SingleInstance instance(library(), runtimeFolder);
    // Another user's socket does not count as a running instance, so this start becomes primary.
    EXPECT_EQ(instance.start(), SingleInstance::Role::primary) << "another user's socket is no running Parlane";
    EXPECT_TRUE(log.contains("the socket " + socketPath + " is another user's; not asked"));

    // Whatever the start did there came first; a connection of the test's own, with nothing sent, ends the listener
    // where the start made none (and finds it gone where the start's own ended it).
    QLocalSocket last;
    last.connectToServer(QString::fromStdString(socketPath));
    (void)last.waitForConnected(parlane::testing::waitLimitMs);
    // Closing without sending anything ends the child's read loop if this connection is the first.
    last.abort();
    char said = 0;
    // Had the start sent its open request, the child would report 'R'.
    EXPECT_EQ(::read(report[0], &said, 1), 1);
    EXPECT_EQ(said, '0') << "the open request reached another user's process";
    ::close(report[0]);
    int status = 0;
    ::kill(other, SIGKILL);
    ::waitpid(other, &status, 0);
}

TEST_F(SingleInstanceTest, AStoppedHolderIsToldOfAndNothingIsHandedOver)
{
    auto stopped = holderOf(library(), "runs", runtime.path());
    ASSERT_FALSE(stopped.waitFor("ready").empty()) << stopped.output();
    // A stopped process keeps its lock and its socket, and the kernel still queues connections to
    // it.
    ASSERT_EQ(::kill(pid_t(stopped.pid()), SIGSTOP), 0);
    for (const bool runtimeSet : {true, false}) {
        SCOPED_TRACE(runtimeSet);
        runtimeFolder = runtimeSet ? std::optional(runtime.path()) : std::nullopt;
        platform::LogCapture log;
        // It connects, as the system queues the connection for the stopped listener, and hears nothing back.
        SingleInstance start(library(), runtimeFolder, nullptr, SingleInstance::kAskAttemptsWhileHeld,
                             std::chrono::milliseconds(300));
        // The caller hears of the wait while it lasts, to show that the start is under way.
        int waits = 0;
        // Connecting succeeds but no answer comes, so after the attempts and waits it refuses and
        // reports the holder.
        EXPECT_EQ(start.start([&] { ++waits; }), SingleInstance::Role::refused);
        EXPECT_GE(waits, 1);
        EXPECT_EQ(start.holder(), stopped.pid());
        EXPECT_TRUE(log.contains("process " + std::to_string(stopped.pid()) + " listens on " +
                                 SingleInstance::serverName(library(), runtimeFolder).toStdString() +
                                 " but did not answer"));
        EXPECT_TRUE(log.contains("the lock in " + library().string() + " is held by process " +
                                 std::to_string(stopped.pid()) + ", which answers on no socket of the Library; leaving"));
    }
    {
        // A lock file that names nobody: the process that listened and did not answer is the one to end.
        std::filesystem::resize_file(lockFile(), 0);
        SingleInstance start(library(), runtimeFolder, nullptr, 1, std::chrono::milliseconds(300));
        EXPECT_EQ(start.start(), SingleInstance::Role::refused);
        EXPECT_EQ(start.holder(), stopped.pid());
    }
    // Resumed, it serves the queued connections and answers again.
    ASSERT_EQ(::kill(pid_t(stopped.pid()), SIGCONT), 0);
    EXPECT_EQ(SingleInstance(library(), runtimeFolder, nullptr, 1).start(), SingleInstance::Role::secondary)
        << "it answers again";
    // The three requests of the starts that gave up wait in its queue; their senders are gone, and said the start ends.
    // The child's lines: "asked" for each request it served, and its log's line for each one it dropped.
    const auto heard = [&](std::string_view said) {
        std::istringstream output(stopped.output());
        std::size_t count = 0;
        for (std::string line; std::getline(output, line);)
            count += said == "asked" ? line == said : line.find(said) != std::string::npos;
        return count;
    };
    const std::string dropped =
        "dropped a request to open the window: the start that sent it gave up waiting and is gone";
    // Two refusals from the loop and one from the block make three dropped requests, and the last
    // start makes one answered request: four in all.
    ASSERT_TRUE(waitUntil([&] { return heard("asked") >= 1 && heard("asked") + heard(dropped) >= 4; },
                          "every request to be heard"))
        << stopped.output();
    EXPECT_EQ(heard("asked"), 1u) << "only the start that waited opened the window";
    EXPECT_EQ(heard(dropped), 3u);
}

TEST_F(SingleInstanceTest, AListenerThatDoesNotAnswerIsNoRunningParlane)
{
    for (const bool runtimeSet : {true, false}) {
        SCOPED_TRACE(runtimeSet);
        runtimeFolder = runtimeSet ? std::optional(runtime.path()) : std::nullopt;
        // The listener and the start use the same runtime folder, or none, so the start tries the
        // listener's name.
        auto bare = holderOf(library(), "listens", runtimeSet ? std::optional(runtime.path()) : std::nullopt);
        ASSERT_FALSE(bare.waitFor("ready").empty()) << bare.output();
        {
            platform::LogCapture log;
            SingleInstance start(library(), runtimeFolder, nullptr, 1, std::chrono::milliseconds(300));
            // Neither side holds a lock, so the start takes the primary role despite the silent
            // listener.
            EXPECT_EQ(start.start(), SingleInstance::Role::primary) << "a listener with no lock anywhere took the start";
            EXPECT_TRUE(log.contains("process " + std::to_string(bare.pid()) + " listens on " +
                                     SingleInstance::serverName(library(), runtimeFolder).toStdString() +
                                     " but did not answer"));
            // Its socket name is ours now: the next start reaches this one.
            EXPECT_EQ(startBeside(library()), SingleInstance::Role::secondary);
        }
        // Each round kills its own listener, so the next round starts clean.
        bare.kill();
    }
}

TEST_F(SingleInstanceTest, ALibraryTooDeepForASocketAddressStillHasASocketEveryStartFinds)
{
    // Around the longest socket path Qt takes (106 bytes) and the address's size (108), and far deeper.
    for (const std::size_t length : {106u, 107u, 108u, 300u}) {
        const std::string rest = "/" + std::string("Library/") + SingleInstance::kSocketFileName;
        // The padding computed below must be at least one byte.
        ASSERT_GT(length, dir.path().string().size() + 1 + rest.size());
        // The padding is length minus the test folder, its slash and "/Library/" with the socket
        // name; for example, a length of 300 makes the whole socket path exactly 300 bytes.
        const fs::path library =
            dir / std::string(length - dir.path().string().size() - 1 - rest.size(), 'a') / "Library";
        ASSERT_EQ((library / SingleInstance::kSocketFileName).string().size(), length);
        for (const bool holderHasRuntime : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (holderHasRuntime ? ", holder with a runtime folder" : ""));
            // This start never has a runtime folder, so it can reach the holder only through the
            // Library's name.
            runtimeFolder = std::nullopt;
            auto running = holderOf(library, "runs", holderHasRuntime ? std::optional(runtime.path()) : std::nullopt);
            ASSERT_FALSE(running.waitFor("ready").empty()) << running.output();
            // Even a holder with a runtime folder has a socket at the Library's name, however long
            // that path is.
            EXPECT_TRUE(fs::is_socket(library / SingleInstance::kSocketFileName));
            EXPECT_EQ(SingleInstance(library, runtimeFolder, nullptr, 1).start(), SingleInstance::Role::secondary);
            EXPECT_FALSE(running.waitFor("asked").empty()) << running.output();
            running.kill();
        }
    }
}

TEST_F(SingleInstanceTest, AStartFindingAnotherUsersFileAtTheLibrarysSocketSaysSo)
{
    if (!parlane::testing::AnotherUser::get())
        GTEST_SKIP() << parlane::testing::AnotherUser::skipReason();
    fs::create_directories(library());
    const std::string socketPath = (library() / SingleInstance::kSocketFileName).string();
    // Another user's dead socket occupies the only name that this start can reach.
    ASSERT_NO_FATAL_FAILURE(leaveAnotherUsersSocket(socketPath));

    // The running one listens in its runtime folder alone; a start without one reaches only the Library's name.
    auto running = holderOf(library(), "runs", runtime.path());
    ASSERT_FALSE(running.waitFor("ready").empty()) << running.output();
    runtimeFolder = std::nullopt;
    platform::LogCapture log;
    // The child holds the lock and cannot be asked, so the start is refused and says why.
    EXPECT_EQ(SingleInstance(library(), runtimeFolder, nullptr, 1).start(), SingleInstance::Role::refused);
    EXPECT_TRUE(log.contains("the socket " + socketPath + " is another user's; not asked"));
    EXPECT_TRUE(log.contains("the lock in " + library().string() + " is held by process " +
                             std::to_string(running.pid()) + ", which cannot be asked: the socket " + socketPath +
                             " is another user's; leaving"));
}

TEST_F(SingleInstanceTest, AnotherUsersFileAtASocketNameIsLeftWhereItIs)
{
    if (!parlane::testing::AnotherUser::get())
        GTEST_SKIP() << parlane::testing::AnotherUser::skipReason();
    fs::create_directories(library());
    platform::LogCapture log;
    // Two names: one in the runtime folder and one in the Library.
    const std::vector<QString> names = SingleInstance::serverNames(library(), runtimeFolder);
    ASSERT_EQ(names.size(), 2u);
    for (const QString& name : names)
        ASSERT_NO_FATAL_FAILURE(leaveAnotherUsersSocket(name.toStdString()));
    SingleInstance instance(library(), runtimeFolder);
    // Another user's files at both names do not stop this start from becoming primary.
    EXPECT_EQ(instance.start(), SingleInstance::Role::primary);
    for (const QString& name : names) {
        struct stat info {};
        // lstat, so the check sees the file itself; both files still exist and still belong to the
        // other user.
        ASSERT_EQ(::lstat(name.toStdString().c_str(), &info), 0) << name.toStdString() << " was removed";
        EXPECT_EQ(info.st_uid, parlane::testing::AnotherUser::get()->uid());
        EXPECT_TRUE(log.contains("the socket " + name.toStdString() + " is another user's; not listening there"));
    }
}
