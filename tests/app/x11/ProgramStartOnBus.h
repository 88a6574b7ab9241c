#pragma once
// The program started on the test's own display and accessibility bus, and read there as a screen reader reads it.
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/dbus/AccessibleChildren.h"
#include "support/dbus/LauncherStandIn.h"
#include "support/dbus/OwnBus.h"
#include "support/x11/OwnWindowManager.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QVariant>

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using parlane::testing::accessibleChildrenIn;
using parlane::testing::LauncherStandIn;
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

// The answer to `message` on `bus`, or NoReply once it is owed for the bound, the test's loop turning while it waits
// (the launcher's stand-in answers there). Not Qt's BlockWithGui: an answer that comes between its look for one and
// its waiting is missed, and the call then waits for ever.
QDBusMessage callTurningTheLoop(const QDBusConnection& bus, const QDBusMessage& message)
{
    const QDBusPendingCall pending = bus.asyncCall(message, waitLimitMs);
    if (!waitUntil([&] { return pending.isFinished(); }, "an answer on the bus"))
        return message.createErrorReply(QDBusError::NoReply, "no answer within the bound");
    return pending.reply();
}

// Where the address is: the variable; the root window (the launcher's switch is read on the session bus); the
// launcher's GetAddress alone (WAYLAND_DISPLAY set, nothing on the root window).
enum class Where { variable, rootWindow, launcher };

// A connection of the program's on the accessibility bus, read as a screen reader reads it: object by object, from
// the window down to what it looks for, never the whole tree. Each call turns the test's loop while it waits for the
// answer: a look of the program's, which answers nothing on the bus meanwhile, waits in turn for the launcher's
// stand-in.
class ProgramOnBus {
public:
    ProgramOnBus(const QDBusConnection& bus, QString connection) : bus_(bus), connection_(std::move(connection)) {}

    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) const
    {
        // A program that stopped answering fails the test once, rather than having each of the reading's many
        // calls wait out the bound in turn.
        if (unanswered_)
            return QDBusMessage::createError(QDBusError::NoReply, "the program stopped answering");
        QDBusMessage message = QDBusMessage::createMethodCall(connection_, path, interface, method);
        message.setArguments(arguments);
        const auto asked = std::chrono::steady_clock::now();
        QDBusMessage answer = callTurningTheLoop(bus_, message);
        // Only the bound itself: a bus may answer NoReply at once for a connection not there yet.
        if (answer.type() == QDBusMessage::ErrorMessage && std::chrono::steady_clock::now() - asked >= parlane::testing::waitLimit) {
            unanswered_ = true;
            ADD_FAILURE() << "no answer on the bus to " << method.toStdString() << " of " << path.toStdString();
        }
        return answer;
    }

    // The test's connection to the bus, and the program's there.
    const QDBusConnection& bus() const { return bus_; }
    const QString& connection() const { return connection_; }

    std::vector<QString> children(const QString& path) const
    {
        std::vector<QString> paths;
        for (auto& [owner, child] : accessibleChildrenIn(call(path, "org.a11y.atspi.Accessible", "GetChildren")))
            paths.push_back(std::move(child));
        return paths;
    }

    // The name of its role, as a screen reader says it: "list", "check box"...
    std::string role(const QString& path) const
    {
        const QDBusMessage role = call(path, "org.a11y.atspi.Accessible", "GetRoleName");
        return role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty()
            ? role.arguments().at(0).toString().toStdString()
            : std::string();
    }

    QVariant property(const QString& path, const QString& name) const
    {
        const QDBusMessage value =
            call(path, "org.freedesktop.DBus.Properties", "Get", {QString("org.a11y.atspi.Accessible"), name});
        return value.type() == QDBusMessage::ReplyMessage && !value.arguments().isEmpty()
            ? value.arguments().at(0).value<QDBusVariant>().variant()
            : QVariant();
    }
    std::string name(const QString& path) const { return property(path, "Name").toString().toStdString(); }

    // The first object below `from`, breadth first and at most `depth` levels down, of role `role` and, where one is
    // given, named `name`. Only the roles on the way are read, and the names of that role's objects.
    std::optional<QString> find(const QString& from, std::string_view role, int depth, std::string_view name = {}) const
    {
        std::vector<QString> level{from};
        for (int down = 1; down <= depth && !level.empty(); ++down) {
            std::vector<QString> next;
            for (const QString& parent : level)
                for (const QString& path : children(parent)) {
                    if (this->role(path) == role && (name.empty() || this->name(path) == name))
                        return path;
                    if (down < depth)
                        next.push_back(path);
                }
            level = std::move(next);
        }
        return std::nullopt;
    }

    // The studio's window, among the program's top levels, named by the program.
    std::optional<QString> window() const { return find("/org/a11y/atspi/accessible/root", "frame", 1, "Parlane"); }

    // The rail's tabs, by name.
    std::map<std::string, QString> railTabs(const QString& window) const
    {
        std::map<std::string, QString> tabs;
        if (const auto rail = find(window, "page tab list", 3))
            for (const QString& tab : children(*rail))
                tabs.emplace(name(tab), tab);
        return tabs;
    }

    // The pane the window shows `screen` in, beside the rail, whichever screen it shows.
    std::optional<QString> pane(const QString& window, const std::string& screen) const
    {
        return find(window, "section", 2, screen);
    }

private:
    QDBusConnection bus_;
    QString connection_;
    mutable bool unanswered_ = false;
};

class ProgramStart : public ::testing::Test {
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

    // The address `where` the desktop puts it; beside the root window and the launcher, a session bus with the
    // launcher's stand-in, switched on or not (none where `launcherRuns` is false).
    void give(const std::string& address, Where where, bool switchedOn, bool launcherRuns = true)
    {
        if (where == Where::variable) {
            environment.insert("AT_SPI_BUS_ADDRESS", QString::fromStdString(address));
            return;
        }
        startSessionBus();
        if (launcherRuns) {
            launcher.emplace(sessionBus->address(), address);
            launcher->screenReaderEnabled = switchedOn;
        }
        if (where == Where::rootWindow) {
            rootProperty.emplace(address);
        } else {
            environment.insert("WAYLAND_DISPLAY", "wayland-parlane-test");
        }
    }

    // A session bus of the program's; `services`: a folder of ".service" files the bus may start.
    void startSessionBus(const fs::path& services = {})
    {
        sessionBus.emplace(services);
        ASSERT_TRUE(sessionBus->started()) << sessionBus->fault();
        for (const auto& [name, value] : sessionBus->environment()) {
            if (value)
                environment.insert(QString::fromStdString(name), QString::fromStdString(*value));
            else
                environment.remove(QString::fromStdString(name));
        }
    }

    // Starts the program at the desktop's ordinary start with a screen reader switched on (the bus's address on the
    // root window, the launcher's switch on) and waits for its window's first frame.
    void startWithAScreenReader(const OwnBus& accessibilityBus)
    {
        give(accessibilityBus.address(), Where::rootWindow, true);
        if (!HasFatalFailure())
            startUntilPainted();
    }

    // Starts the program with a screen reader switched on (its bus `accessibilityBus`) and hands `read` its studio
    // window and the rail's tabs (by name) on the bus; then the program is asked to quit.
    void readStudio(const OwnBus& accessibilityBus,
                    const std::function<void(const ProgramOnBus&, const QString&, const std::map<std::string, QString>&)>&
                        read)
    {
        startWithAScreenReader(accessibilityBus);
        if (HasFatalFailure())
            return;
        bool reached = false;
        readOn(accessibilityBus.address(), [&](const ProgramOnBus& studio) {
            const auto window = studio.window();
            const auto tabs = window ? studio.railTabs(*window) : std::map<std::string, QString>();
            if (tabs.empty())
                return; // a look's connection
            reached = true;
            read(studio, *window, tabs);
        });
        EXPECT_TRUE(reached) << "the studio's window and rail on the bus";
        quitsOnSigterm();
    }

    // The same, with the rail's `screen` chosen as a reader's user does: `read` is handed its pane.
    void readScreen(const OwnBus& accessibilityBus, const std::string& screen,
                    const std::function<void(const ProgramOnBus&, const QString&)>& read)
    {
        readStudio(accessibilityBus,
                   [&](const ProgramOnBus& studio, const QString& window, const std::map<std::string, QString>& tabs) {
                       const auto pane = choose(studio, window, tabs, screen);
                       ASSERT_TRUE(pane);
                       read(studio, *pane);
                   });
    }

    // Starts the program and waits for its window's first frame.
    void startUntilPainted()
    {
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
    }

    void quitsOnSigterm()
    {
        // A program that has ended has no id: kill(0) would end this test's own process group.
        const qint64 pid = program.processId();
        ASSERT_GT(pid, 0) << "the program ended before SIGTERM: " << program.readAllStandardError().toStdString();
        ::kill(pid_t(pid), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(waitLimitMs))
            << "the program did not end within " << waitLimitMs << " ms of SIGTERM";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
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

    // Runs `read` on each of the program's connections on the bus at `address` (the toolkit's, and its own looks'
    // while they last); false when it has none.
    bool readOn(const std::string& address, const std::function<void(const ProgramOnBus&)>& read)
    {
        const QString watcher = "watcher";
        bool connected = false;
        {
            const QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), watcher);
            for (const QString& connection : bus.interface()->registeredServiceNames().value())
                if (connection.startsWith(':') &&
                    bus.interface()->servicePid(connection).value() == uint(program.processId())) {
                    connected = true;
                    read(ProgramOnBus(bus, connection));
                }
        }
        QDBusConnection::disconnectFromBus(watcher);
        return connected;
    }

    // The names of the rail's tabs the program shows on the bus at `address`; none when it has no connection there.
    std::optional<std::set<std::string>> railShownOn(const std::string& address)
    {
        std::set<std::string> names;
        if (!readOn(address, [&](const ProgramOnBus& studio) {
                if (const auto window = studio.window())
                    for (const auto& [name, path] : studio.railTabs(*window))
                        names.insert(name);
            }))
            return std::nullopt;
        return names;
    }

    // Chooses the rail's `screen` through its tab's action, as a screen reader's user does, and waits for its pane:
    // each look at the window's two top levels, a dozen calls.
    static std::optional<QString> choose(const ProgramOnBus& studio, const QString& window,
                                         const std::map<std::string, QString>& tabs, const std::string& screen)
    {
        const auto tab = tabs.find(screen);
        if (tab == tabs.end()) {
            ADD_FAILURE() << "no tab of the rail's named " << screen;
            return std::nullopt;
        }
        studio.call(tab->second, "org.a11y.atspi.Action", "DoAction", {0});
        std::optional<QString> pane;
        EXPECT_TRUE(waitUntil(
            [&] {
                pane = studio.pane(window, screen);
                return pane.has_value();
            },
            "the chosen screen's pane on the bus"))
            << screen;
        return pane;
    }

    // A list's rows, a switch named by its row's title and a field named by its caption, read on the bus on the
    // screens that show them (Behaviors' groups and switches, Dictionary's search), each looked for within its pane.
    void readScreensOn(const std::string& address)
    {
        // A screen's controls lie a dozen levels of boxes below its pane, at most.
        constexpr int depth = 16;
        bool read = false;
        readOn(address, [&](const ProgramOnBus& studio) {
            const auto window = studio.window();
            const auto tabs = window ? studio.railTabs(*window) : std::map<std::string, QString>();
            if (tabs.empty())
                return; // a look's connection
            read = true;
            if (const auto behaviors = choose(studio, *window, tabs, "Behaviors")) {
                const auto list = studio.find(*behaviors, "list", depth);
                ASSERT_TRUE(list) << "a list on Behaviors";
                const std::vector<QString> rows = studio.children(*list);
                EXPECT_FALSE(rows.empty()) << "the list's rows";
                EXPECT_EQ(studio.property(*list, "ChildCount").toInt(), int(rows.size())) << "the list's count";
                for (const QString& row : rows) {
                    EXPECT_EQ(studio.role(row), "list item");
                    EXPECT_NE(studio.name(row), "") << "a row named by what it shows";
                }
                EXPECT_TRUE(studio.find(*behaviors, "check box", depth, "Enable polishing"))
                    << "a switch named by its row's title";
            }
            if (const auto dictionary = choose(studio, *window, tabs, "Dictionary")) {
                EXPECT_TRUE(studio.find(*dictionary, "text", depth, "Search replacements"))
                    << "the search field named by its caption";
            }
        });
        EXPECT_TRUE(read) << "the studio's window and rail on the bus";
    }

    OwnWindowManager wm;
    TempDir scratch;
    TempDir runtime;
    QProcessEnvironment environment;
    QProcess program;
    int listener = -1;
    std::optional<OwnBus> sessionBus;
    std::optional<LauncherStandIn> launcher;
    std::optional<RootBusProperty> rootProperty;
};

} // namespace
