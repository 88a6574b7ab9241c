// A program we start (a browser through xdg-open, the desktop's settings) holds none of our files for its lifetime:
// not a download's partial file, whose space a removal would not give back, nor a connection of ours.
#include "platform/http/HttpSession.h"
#include "platform/workspace/DesktopOpener.h"
#include "platform/workspace/SystemSettings.h"

#include "support/BodyGate.h"
#include "support/FileFixture.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <signal.h>

#include <filesystem>
#include <functional>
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

} // namespace

TEST(ProgramsWeStart, HoldNoneOfOurFilesNorConnections)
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

    // Stand-ins for the programs: each tells its process id and turns into a program that opens nothing.
    TempDir bin;
    const auto pidFile = bin / "pid";
    for (const char* program : {"xdg-open", "pavucontrol"}) {
        const auto script = bin / program;
        parlane::testing::writeFile(script,
                                    "#!/bin/sh\necho $$ > \"" + pidFile.string() + ".tmp\"\n/bin/mv \"" +
                                        pidFile.string() + ".tmp\" \"" + pidFile.string() +
                                        "\"\nexec /bin/sleep 600\n");
        fs::permissions(script, fs::perms::owner_all);
    }
    // Only the stand-ins: no program of the machine's starts.
    ScopedEnv path("PATH", bin.path().c_str());
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "");
    ScopedEnv noBrowser("BROWSER", nullptr);

    const std::pair<const char*, std::function<void()>> starts[] = {
        {"a browser through xdg-open", [] { DesktopWebAddressOpener().open("https://example.org/"); }},
        {"the sound settings",
         [] {
             EXPECT_TRUE(DesktopSystemSettings().open(
                 "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"));
         }},
    };
    for (const auto& [what, start] : starts) {
        SCOPED_TRACE(what);
        fs::remove(pidFile);
        start();
        ASSERT_TRUE(waitUntil([&] { return fs::exists(pidFile); }, "the program to start", DeferredDeletes::run));
        const long pid = std::stol(parlane::testing::readFile(pidFile));
        // What the program's loader opens for a moment goes; what it was handed stays.
        std::string held;
        EXPECT_TRUE(waitUntil(
            [&] {
                held = descriptorsAboveStandardStreams(pid);
                return parlane::testing::readFile("/proc/" + std::to_string(pid) + "/comm") == "sleep\n" &&
                    held.empty();
            },
            "the program to hold nothing above its standard streams", DeferredDeletes::run))
            << held;
        ::kill(pid_t(pid), SIGKILL);
    }
    EXPECT_TRUE(waitUntil([] { return QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(); },
                          "xdg-open's end", DeferredDeletes::run));
}
