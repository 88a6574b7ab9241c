// A program we start (a browser through xdg-open, the desktop's settings) holds none of our files for its lifetime:
// not a download's partial file, whose space a removal would not give back, nor a connection of ours.
#include "platform/http/HttpSession.h"
#include "platform/workspace/DesktopOpener.h"
#include "platform/workspace/ProgramStart.h"
#include "platform/workspace/SystemSettings.h"

#include "support/BodyGate.h"
#include "support/FileFixture.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

using namespace parlane::platform;
using parlane::testing::DeferredDeletes;
using parlane::testing::ScopedEnv;
using parlane::testing::TempDir;
using parlane::testing::waitUntil;
namespace fs = std::filesystem;

namespace {

// The descriptors of a process above its standard streams, a line each: "<number> <what it is>".
std::string descriptorsAboveStandardStreams(long pid)
{
    std::string held;
    std::error_code error;
    const fs::path folder = "/proc/" + std::to_string(pid) + "/fd";
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string number = entry->path().filename().string();
        if (std::stol(number) <= 2)
            continue;
        std::error_code gone;
        held += number + " " + fs::read_symlink(entry->path(), gone).string() + "\n";
    }
    return error ? "(cannot list " + folder.string() + ": " + error.message() + ")" : held;
}

// Stand-ins for the programs we start, alone on the PATH: each tells its process id and turns into a program that
// opens nothing.
class ProgramsWeStart : public ::testing::Test {
protected:
    ProgramsWeStart()
    {
        for (const char* program : {"xdg-open", "pavucontrol"}) {
            const auto script = bin / program;
            parlane::testing::writeFile(script,
                                        "#!/bin/sh\necho $$ > \"" + pidFile.string() + ".tmp\"\n/bin/mv \"" +
                                            pidFile.string() + ".tmp\" \"" + pidFile.string() +
                                            "\"\nexec /bin/sleep 600\n");
            fs::permissions(script, fs::perms::owner_all);
        }
    }
    ~ProgramsWeStart() override
    {
        EXPECT_TRUE(waitUntil([] { return QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(); },
                              "xdg-open's end", DeferredDeletes::run));
    }

    // Starts a program through `start` and says what it holds above its standard streams once it runs: empty when
    // nothing. What its loader opens for a moment goes; what it was handed stays. The program is ended after.
    std::string heldByProgram(const std::function<void()>& start)
    {
        fs::remove(pidFile);
        start();
        if (!waitUntil([&] { return fs::exists(pidFile); }, "the program to start", DeferredDeletes::run))
            return "(the program did not start)";
        const long pid = std::stol(parlane::testing::readFile(pidFile));
        std::string held;
        const bool settled = waitUntil(
            [&] {
                held = descriptorsAboveStandardStreams(pid);
                return parlane::testing::readFile("/proc/" + std::to_string(pid) + "/comm") == "sleep\n" &&
                    held.empty();
            },
            "the program to hold nothing above its standard streams", DeferredDeletes::run);
        ::kill(pid_t(pid), SIGKILL);
        return settled || !held.empty() ? held : "(the program did not turn into sleep)";
    }

    TempDir bin;
    const fs::path pidFile = bin / "pid";
    // Only the stand-ins: no program of the machine's starts.
    ScopedEnv path{"PATH", bin.path().c_str()};
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", ""};
    ScopedEnv noBrowser{"BROWSER", nullptr};

    const std::pair<const char*, std::function<void()>> starts[2] = {
        {"a browser through xdg-open", [] { DesktopWebAddressOpener().open("https://example.org/"); }},
        {"the sound settings",
         [] {
             EXPECT_TRUE(DesktopSystemSettings().open(
                 "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"));
         }},
    };
};

} // namespace

TEST_F(ProgramsWeStart, HoldNoneOfOurFilesNorConnections)
{
    // A download held half-way: its partial file and its connection are open while the programs start.
    std::string body(300'000, 'x');
    parlane::testing::BodyGate gate;
    parlane::testing::LoopbackServer server;
    server.server().Get("/gated", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [&](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset < body.size() / 2)
                                              return sink.write(body.data(), body.size() / 2);
                                          return gate.waitForRelease() &&
                                              sink.write(body.data() + offset, body.size() - offset);
                                      });
    });
    server.start();
    TempDir downloads;
    HttpSession session;
    std::thread download([&] {
        try {
            (void)session.download(HttpRequest(server.url("/gated")), downloads.path());
        } catch (const HttpError&) {
        }
    });
    struct Release {
        parlane::testing::BodyGate& gate;
        std::thread& download;
        ~Release()
        {
            gate.set(false, true);
            download.join();
        }
    } release{gate, download};
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto tasks = session.tasks();
            return !tasks.empty() && tasks.front().bytesReceived == body.size() / 2;
        },
        "the first half of the download"));
    ASSERT_FALSE(fs::is_empty(downloads.path())) << "no partial file";

    for (const auto& [what, start] : starts) {
        SCOPED_TRACE(what);
        EXPECT_EQ(heldByProgram(start), "");
    }
}

// A descriptor that another thread opens while a program starts, without close-on-exec as a library may, stays ours
// too: between a sweep of our descriptors and the fork it would reach the program.
TEST_F(ProgramsWeStart, HoldNoneOfTheFilesAnotherThreadOpensWhileTheyStart)
{
    std::atomic<bool> done = false;
    std::thread opener([&] {
        std::deque<int> open;
        while (!done) {
            open.push_back(::open("/dev/null", O_RDONLY));
            if (open.size() > 16) {
                ::close(open.front());
                open.pop_front();
            }
        }
        for (const int descriptor : open)
            ::close(descriptor);
    });
    struct Join {
        std::atomic<bool>& done;
        std::thread& opener;
        ~Join()
        {
            done = true;
            opener.join();
        }
    } join{done, opener};
    for (int round = 0; round < 20; ++round)
        for (const auto& [what, start] : starts)
            ASSERT_EQ(heldByProgram(start), "") << what << ", start " << round + 1;
}

// A program started apart from us runs in a session other than ours and is no child of ours, so nobody waits for it; one
// that cannot be run is told at once, with the reason.
TEST_F(ProgramsWeStart, OneStartedApartIsNoChildOfOursAndOneThatCannotRunIsTold)
{
    std::string stat;
    EXPECT_EQ(heldByProgram([&] {
                  ASSERT_TRUE(startDetached(QString::fromStdString((bin / "pavucontrol").string()), {}));
                  ASSERT_TRUE(waitUntil([&] { return fs::exists(pidFile); }, "the program to start"));
                  const std::string pid = std::to_string(std::stol(parlane::testing::readFile(pidFile)));
                  stat = parlane::testing::readFile("/proc/" + pid + "/stat");
              }),
              "");
    // "pid (name) state ppid pgrp session ...", the name free of spaces here.
    std::istringstream fields(stat);
    long pid = 0, parent = 0, group = 0, session = 0;
    std::string name, state;
    fields >> pid >> name >> state >> parent >> group >> session;
    EXPECT_NE(parent, long(::getpid())) << stat;
    EXPECT_NE(session, long(::getsid(0))) << stat;

    errno = 0;
    EXPECT_FALSE(startDetached(QString::fromStdString((bin / "missing").string()), {"an argument"}));
    EXPECT_EQ(errno, ENOENT);
}
