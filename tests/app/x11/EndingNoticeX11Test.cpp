// A start that finds the Library held by a Parlane that does not answer ends with 1. Started from a desktop menu its
// standard error is no terminal, and nobody would learn why: the program, on a display and window manager of the
// test's own, shows its sentence in a window and ends once that is closed. From a terminal it says it there alone.
// While it waits for the Parlane that holds the Library to answer, it shows that it is under way: a window, or a line
// on the terminal.
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/x11/OwnWindowManager.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWindow>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <string>

namespace {

using parlane::testing::OwnWindowManager;
using parlane::testing::TempDir;
using parlane::testing::waitUntil;
namespace fs = std::filesystem;

class EndingNoticeX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "no X server";
        ASSERT_TRUE(wm.running()) << wm.fault();
        // This process holds the Library's lock and listens nowhere: a Parlane that does not answer.
        fs::create_directories(library.path());
        lock = ::open((library / "parlane.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        const std::string pid = std::to_string(::getpid()) + "\n";
        ASSERT_EQ(::write(lock, pid.data(), pid.size()), ssize_t(pid.size()));
        fs::permissions(runtime.path(), fs::perms::owner_all);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("PARLANE_LIBRARY_DIR", QString::fromStdString(library.path().string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
        environment.remove("PARLANE_UI_TEST");
        program.setProcessEnvironment(environment);
        program.setProgram(PARLANE_PROGRAM);
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(parlane::testing::waitLimitMs);
        }
        if (lock >= 0)
            ::close(lock);
        if (listener >= 0)
            ::close(listener);
    }
    std::string sentence() const
    {
        const std::string process = std::to_string(::getpid());
        return "Another Parlane (process " + process + ") is not responding. End it — for example with kill -9 " +
            process + " — then start Parlane again.\nLibrary folder: " + library.path().string();
    }
    // Listens at the Library's socket, as a running Parlane does, without taking the connection yet: the start's
    // request waits there until `answer`.
    void listen()
    {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (library / "parlane.socket").string();
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
    }
    // Takes the start's request and says that the window opens: the start hands over and ends with 0.
    void answer()
    {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(connection, 0);
        const std::string said = "opening\n";
        // A start that gave up has closed its end: that fails the test, not the test process.
        EXPECT_EQ(::send(connection, said.data(), said.size(), MSG_NOSIGNAL), ssize_t(said.size()));
        ::close(connection);
    }

    OwnWindowManager wm;
    TempDir library;
    TempDir runtime;
    int lock = -1;
    int listener = -1;
    QProcess program;
};

TEST_F(EndingNoticeX11, StartedWithoutATerminalItShowsItsSentenceAndEndsOnceThatIsClosed)
{
    program.start();
    ASSERT_TRUE(program.waitForStarted(parlane::testing::waitLimitMs));
    std::string said;
    const auto read = [&] { said += program.readAllStandardError().toStdString(); };
    unsigned long notice = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            notice = wm.windowOf(program.processId());
            return notice != 0 && wm.title(notice) == "Parlane didn't start";
        },
        "the program's notice"))
        << said;
    EXPECT_TRUE(waitUntil(
        [&] {
            read();
            return said.find(sentence() + "\n") != std::string::npos;
        },
        "the sentence on standard error too"))
        << said;
    // It waits for its reader.
    EXPECT_EQ(program.state(), QProcess::Running);

    wm.close(notice);
    ASSERT_TRUE(program.waitForFinished(parlane::testing::waitLimitMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
}

TEST_F(EndingNoticeX11, StartedFromATerminalItSaysItThereAloneAndEnds)
{
    int terminal = -1;
    int side = -1;
    ASSERT_EQ(::openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    program.setChildProcessModifier([side] { ::dup2(side, STDERR_FILENO); });
    program.start();
    ::close(side);
    ASSERT_TRUE(program.waitForStarted(parlane::testing::waitLimitMs));
    // Nothing to close: it ends by itself.
    ASSERT_TRUE(program.waitForFinished(parlane::testing::waitLimitMs));
    EXPECT_EQ(program.exitCode(), 1);
    std::string said;
    char bytes[512];
    for (ssize_t count; (count = ::read(terminal, bytes, sizeof bytes)) > 0;)
        said.append(bytes, std::size_t(count));
    ::close(terminal);
    // The terminal ends its lines with a carriage return too.
    std::string onTerminal;
    for (const char c : sentence() + "\n")
        onTerminal += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_NE(said.find(onTerminal), std::string::npos) << said;
}

TEST_F(EndingNoticeX11, WhileItWaitsForTheParlaneThatHoldsTheLibraryItShowsThatItIsStarting)
{
    listen();
    // The pointer away from the middle, where a window placed under it would not be; and a window of the test's own
    // in the middle, as a person's work is: a window manager left to place the sign puts it where it covers nothing
    // (openbox: a corner).
    const OwnWindowManager::Area screen = wm.screen();
    wm.movePointer(screen.width / 10, screen.height / 10);
    QWindow work;
    work.setGeometry(screen.width / 4, screen.height / 4, screen.width / 2, screen.height / 2);
    work.show();
    ASSERT_TRUE(waitUntil([&] { return wm.windowOf(::getpid()) != 0; }, "the test's own window"));
    program.start();
    ASSERT_TRUE(program.waitForStarted(parlane::testing::waitLimitMs));
    unsigned long sign = 0;
    ASSERT_TRUE(waitUntil([&] { return (sign = wm.windowOf(program.processId())) != 0; }, "the program's window"))
        << program.readAllStandardError().toStdString();
    EXPECT_EQ(wm.title(sign), "Parlane");
    // In the middle of the screen, where the person looks: off by no more than its frame's title bar.
    OwnWindowManager::Area shown;
    EXPECT_TRUE(waitUntil(
        [&] {
            shown = wm.area(sign);
            return shown.width > 0 && std::abs(shown.x + shown.width / 2 - screen.width / 2) <= 40 &&
                std::abs(shown.y + shown.height / 2 - screen.height / 2) <= 40;
        },
        "the sign in the middle of the screen"))
        << shown.width << "x" << shown.height << " at " << shown.x << "," << shown.y << " on " << screen.width << "x"
        << screen.height;
    // Answered, the start hands over: the sign goes with it.
    answer();
    ASSERT_TRUE(program.waitForFinished(parlane::testing::waitLimitMs));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

TEST_F(EndingNoticeX11, FromATerminalTheSignIsALineThere)
{
    listen();
    int terminal = -1;
    int side = -1;
    ASSERT_EQ(::openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    program.setChildProcessModifier([side] { ::dup2(side, STDERR_FILENO); });
    program.start();
    ::close(side);
    ASSERT_TRUE(program.waitForStarted(parlane::testing::waitLimitMs));
    std::string said;
    const auto read = [&] {
        char bytes[512];
        for (ssize_t count; (count = ::read(terminal, bytes, sizeof bytes)) > 0;)
            said.append(bytes, std::size_t(count));
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            read();
            return said.find("Starting Parlane… waiting for the Parlane already running to answer.\r\n") !=
                std::string::npos;
        },
        "the line on the terminal"))
        << said;
    EXPECT_EQ(wm.windowOf(program.processId()), 0u) << "no window beside it";
    answer();
    ASSERT_TRUE(program.waitForFinished(parlane::testing::waitLimitMs));
    EXPECT_EQ(program.exitCode(), 0);
    ::close(terminal);
}

} // namespace
