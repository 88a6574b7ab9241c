// The program's start, on a display and window manager of the test's own, with each address of the accessibility bus
// the desktop may give, in $AT_SPI_BUS_ADDRESS or on the root window's AT_SPI_BUS (which Qt reads where a session
// bus runs): a "unixexec:" address, whose program must not run, and a socket that takes connections and never
// answers leave the start to paint its window and to quit on SIGTERM; a bus that answers is the one Qt goes to.
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/dbus/OwnBus.h"
#include "support/x11/OwnWindowManager.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

using parlane::testing::OwnBus;
using parlane::testing::OwnWindowManager;
using parlane::testing::TempDir;
using parlane::testing::waitLimitMs;
using parlane::testing::waitUntil;
namespace fs = std::filesystem;

// Sets the root window's AT_SPI_BUS for the life of the object, as the desktop's bus launcher does.
class RootBusProperty {
public:
    explicit RootBusProperty(const std::string& address) { change(address); }
    ~RootBusProperty() { change(std::nullopt); }
    RootBusProperty(const RootBusProperty&) = delete;
    RootBusProperty& operator=(const RootBusProperty&) = delete;

private:
    static void change(const std::optional<std::string>& address)
    {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(connection));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        static constexpr std::string_view kName = "AT_SPI_BUS";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(kName.size()), kName.data()),
                                  nullptr);
        ASSERT_NE(atom, nullptr);
        if (address)
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_STRING, 8,
                                std::uint32_t(address->size()), address->data());
        else
            xcb_delete_property(connection, root, atom->atom);
        std::free(atom);
        // A round trip: the change is made before the program reads it.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        xcb_disconnect(connection);
    }
};

enum class Where { variable, rootWindow };
enum class Bus { runsAProgram, silent, answers };

struct Case {
    Where where;
    Bus bus;
};

std::string describe(const Case& c)
{
    const char* where = c.where == Where::variable ? "InTheVariable" : "OnTheRootWindow";
    switch (c.bus) {
    case Bus::runsAProgram: return std::string("AProgramToRun") + where;
    case Bus::silent: return std::string("ASilentSocket") + where;
    case Bus::answers: return std::string("ABusThatAnswers") + where;
    }
    return where;
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << describe(c);
}

class AccessibilityBusStart : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "no X server";
        ASSERT_TRUE(wm.running()) << wm.fault();
        fs::permissions(runtime.path(), fs::perms::owner_all);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("PARLANE_LIBRARY_DIR", QString::fromStdString((scratch / "Library").string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
        environment.remove("PARLANE_UI_TEST");
        environment.remove("AT_SPI_BUS_ADDRESS");
        program.setProgram(PARLANE_PROGRAM);
        program.setArguments({"--announce-first-paint"});
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(waitLimitMs);
        }
        if (listener >= 0)
            ::close(listener);
    }

    // The address where the case puts it; on the root window Qt reads it only where a session bus runs.
    void give(const std::string& address)
    {
        if (GetParam().where == Where::variable) {
            environment.insert("AT_SPI_BUS_ADDRESS", QString::fromStdString(address));
            return;
        }
        sessionBus.emplace();
        ASSERT_TRUE(sessionBus->started()) << sessionBus->fault();
        for (const auto& [name, value] : sessionBus->environment()) {
            if (value)
                environment.insert(QString::fromStdString(name), QString::fromStdString(*value));
            else
                environment.remove(QString::fromStdString(name));
        }
        rootProperty.emplace(address);
    }

    // A socket that takes connections (the kernel's backlog) and never answers.
    std::string silentSocket()
    {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(listener, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (scratch / "silent").string();
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener, 16), 0);
        return "unix:path=" + path;
    }

    // A "unixexec:" address whose program leaves `marker` and reads the connection without a word.
    std::string runningAddress()
    {
        const fs::path script = scratch / "bus.sh";
        std::ofstream(script) << "#!/bin/sh\ntouch '" << marker().string() << "'\nexec cat >/dev/null\n";
        fs::permissions(script, fs::perms::owner_all);
        return "unixexec:path=" + script.string();
    }
    fs::path marker() const { return scratch / "ran"; }

    // Whether the program has a connection on the bus at `address`.
    bool connectedTo(const std::string& address)
    {
        const QString name = "watcher";
        bool connected = false;
        {
            const QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), name);
            for (const QString& connection : bus.interface()->registeredServiceNames().value())
                connected = connected ||
                    (connection.startsWith(':') &&
                     bus.interface()->servicePid(connection).value() == uint(program.processId()));
        }
        QDBusConnection::disconnectFromBus(name);
        return connected;
    }

    OwnWindowManager wm;
    TempDir scratch;
    TempDir runtime;
    QProcessEnvironment environment;
    QProcess program;
    int listener = -1;
    std::optional<OwnBus> sessionBus;
    std::optional<RootBusProperty> rootProperty;
};

TEST_P(AccessibilityBusStart, TheWindowShowsAndSigtermQuits)
{
    std::optional<OwnBus> accessibilityBus;
    switch (GetParam().bus) {
    case Bus::runsAProgram: give(runningAddress()); break;
    case Bus::silent: give(silentSocket()); break;
    case Bus::answers:
        accessibilityBus.emplace();
        ASSERT_TRUE(accessibilityBus->started()) << accessibilityBus->fault();
        give(accessibilityBus->address());
        break;
    }

    program.setProcessEnvironment(environment);
    program.start();
    ASSERT_TRUE(program.waitForStarted(waitLimitMs));
    std::string said;
    ASSERT_TRUE(waitUntil(
        [&] {
            said += program.readAllStandardOutput().toStdString();
            return said.find("studio window painted\n") != std::string::npos;
        },
        "the studio window's first frame"))
        << said << program.readAllStandardError().toStdString();
    EXPECT_FALSE(fs::exists(marker())) << "the address's program ran";
    // A bus that answers is the one the toolkit goes to.
    if (accessibilityBus) {
        EXPECT_TRUE(waitUntil([&] { return connectedTo(accessibilityBus->address()); },
                              "a connection of the program's on the accessibility bus"));
    }

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(waitLimitMs))
        << "the program did not end within " << waitLimitMs << " ms of SIGTERM";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(EachAddress, AccessibilityBusStart,
                         ::testing::Values(Case{Where::variable, Bus::runsAProgram},
                                           Case{Where::rootWindow, Bus::runsAProgram},
                                           Case{Where::variable, Bus::silent}, Case{Where::rootWindow, Bus::silent},
                                           Case{Where::variable, Bus::answers}, Case{Where::rootWindow, Bus::answers}),
                         [](const ::testing::TestParamInfo<Case>& info) { return describe(info.param); });

} // namespace
