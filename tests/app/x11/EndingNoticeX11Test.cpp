// A start that finds the Library held by a Parlane that does not answer ends with 1. Started from a desktop menu its
// standard error is no terminal, and nobody would learn why: the program, on a display and window manager of the
// test's own, shows its sentence in a window and ends once that is closed. From a terminal it says it there alone.
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/x11/OwnWindowManager.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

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
    }
    std::string sentence() const
    {
        return "Parlane is already running on the Library folder " + library.path().string() + " (process " +
            std::to_string(::getpid()) + ") and does not answer; this start ends.";
    }

    OwnWindowManager wm;
    TempDir library;
    TempDir runtime;
    int lock = -1;
    QProcess program;
};

TEST_F(EndingNoticeX11, StartedWithoutATerminalItShowsItsSentenceAndEndsOnceThatIsClosed)
{
    program.start();
    ASSERT_TRUE(program.waitForStarted(parlane::testing::waitLimitMs));
    std::string said;
    const auto read = [&] { said += program.readAllStandardError().toStdString(); };
    unsigned long notice = 0;
    ASSERT_TRUE(waitUntil([&] { return (notice = wm.windowOf(program.processId())) != 0; }, "the program's window"))
        << said;
    EXPECT_EQ(wm.title(notice), "Parlane didn't start");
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
    EXPECT_NE(said.find(sentence() + "\r\n"), std::string::npos) << said;
}

} // namespace
