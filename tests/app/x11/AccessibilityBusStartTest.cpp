// The program's start, on a display and window manager of the test's own, with each address of the accessibility bus
// the desktop may give, in $AT_SPI_BUS_ADDRESS, on the root window's AT_SPI_BUS, or (a Wayland session, where the
// root window holds none) from the bus launcher's GetAddress on the session bus while its switch is on: a
// "unixexec:" address, whose program must not run, a socket that takes connections and never answers, and a bus
// that answers the start's check and then goes silent, sends what is not a sound message or answers the bridge's
// calls without the arguments it reads, leave the start to paint its window and to quit on SIGTERM; a
// bus that answers is the one Qt goes to, and where the desktop's switch is on the studio's parts are read there: the
// rail's tabs, and on the screens chosen through them a list's rows, a switch's name and a field's name.
// A screen reader switched on once the window shows (the launcher's switch turned, or the launcher coming to run
// with it on) brings the studio's parts to the bus; where no launcher runs, nothing is started. A screen reader whose
// key listener takes long over each key keeps the studio on the registry's list while keys are typed in it.
#include "platform/hotkeys/KeyChord.h"
#include "platform/accessibility_bus/ToolkitAccessibility.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/dbus/AccessibleChildren.h"
#include "support/dbus/KeyListenerStandIn.h"
#include "support/dbus/LauncherStandIn.h"
#include "support/dbus/OwnBus.h"
#include "support/dbus/SilencingSocket.h"
#include "support/x11/OwnWindowManager.h"
#include "support/x11/X11TestClient.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <chrono>
#include <climits>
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
using parlane::testing::KeyListenerStandIn;
using parlane::testing::LauncherStandIn;
using parlane::testing::OwnBus;
using parlane::testing::SilencingSocket;
using parlane::testing::OwnWindowManager;
using parlane::testing::TempDir;
using parlane::testing::X11TestClient;
using parlane::testing::waitLimitMs;
using parlane::testing::waitUntil;
namespace fs = std::filesystem;

// What the program logs (at debug) each time it looked at the desktop's switch and found it off, or no launcher.
constexpr std::string_view kSwitchOff = "the accessibility switch may have turned: it is off, or no bus runs";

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

// The accessible object's children (GetChildren of `path` on `connection`); none where it does not answer.
std::vector<std::pair<QString, QString>> childrenOf(const QDBusConnection& bus, const QString& connection,
                                                    const QString& path)
{
    return accessibleChildrenIn(callTurningTheLoop(
        bus, QDBusMessage::createMethodCall(connection, path, "org.a11y.atspi.Accessible", "GetChildren")));
}

// Where the address is: the variable; the root window (the launcher's switch is read on the session bus); the
// launcher's GetAddress alone (WAYLAND_DISPLAY set, nothing on the root window).
enum class Where { variable, rootWindow, launcher };
// What is there: a program to run; a socket that never answers; a bus that answers; one that answers the start's
// check and then nothing from the call named in `silentFrom` on ("": the toolkit's greeting).
enum class Bus { runsAProgram, silent, answers, silentLater };

struct Case {
    Where where;
    Bus bus;
    bool switchedOn = false; // the launcher's screen reader switch
    const char* silentFrom = "";
    SilencingSocket::Then then = SilencingSocket::Then::silence; // what it sends there first, or how it answers
};

std::string describe(const Case& c)
{
    const char* where = c.where == Where::variable ? "InTheVariable"
        : c.where == Where::rootWindow             ? "OnTheRootWindow"
                                                   : "FromTheLauncher";
    std::string what;
    switch (c.bus) {
    case Bus::runsAProgram: what = "AProgramToRun"; break;
    case Bus::silent: what = "ASilentSocket"; break;
    case Bus::answers: what = "ABusThatAnswers"; break;
    case Bus::silentLater: {
        static constexpr const char* kThen[] = {"Silent",
                                                "SendingJunk",
                                                "SendingABodyOverTheBound",
                                                "AskingForADescriptor",
                                                "SendingHalfAMessage",
                                                "AnsweringWithoutArguments"};
        what = std::string("ABus") + kThen[int(c.then)] + "AfterTheCheckFrom" +
            (*c.silentFrom ? c.silentFrom : "TheGreeting");
        break;
    }
    }
    return what + where + (c.where == Where::variable ? "" : c.switchedOn ? "ScreenReaderOn" : "ScreenReaderOff");
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << describe(c);
}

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

    // Starts the program with a screen reader switched on (its bus `accessibilityBus`), chooses the rail's `screen` as
    // a reader's user does, and hands `read` its pane; then the program is asked to quit.
    void readScreen(const OwnBus& accessibilityBus, const std::string& screen,
                    const std::function<void(const ProgramOnBus&, const QString&)>& read)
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
            const auto pane = choose(studio, *window, tabs, screen);
            ASSERT_TRUE(pane);
            read(studio, *pane);
        });
        EXPECT_TRUE(reached) << "the studio's window and rail on the bus";
        quitsOnSigterm();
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

class AccessibilityBusStart : public ProgramStart, public ::testing::WithParamInterface<Case> {
protected:
    void give(const std::string& address) { ProgramStart::give(address, GetParam().where, GetParam().switchedOn); }
};

TEST_P(AccessibilityBusStart, TheWindowShowsAndSigtermQuits)
{
    std::optional<OwnBus> accessibilityBus;
    std::optional<SilencingSocket> silencing;
    if (GetParam().bus == Bus::answers || GetParam().bus == Bus::silentLater) {
        accessibilityBus.emplace();
        ASSERT_TRUE(accessibilityBus->started()) << accessibilityBus->fault();
    }
    switch (GetParam().bus) {
    case Bus::runsAProgram: give(runningAddress()); break;
    case Bus::silent: give(silentSocket()); break;
    case Bus::answers: give(accessibilityBus->address()); break;
    case Bus::silentLater:
        silencing.emplace(accessibilityBus->address(), GetParam().silentFrom, GetParam().then);
        give(silencing->address());
        break;
    }
    if (HasFatalFailure())
        return;

    startUntilPainted();
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(fs::exists(marker())) << "the address's program ran";
    // A bus that answers is the one the toolkit goes to, where it was found; the studio's parts are read there
    // while the desktop's switch is on. On a Wayland session with the switch off, no bus is found.
    if (GetParam().bus == Bus::answers) {
        const bool found = GetParam().where != Where::launcher || GetParam().switchedOn;
        const bool turnedOn = GetParam().where != Where::variable && GetParam().switchedOn;
        // The toolkit connected before the window showed, and turned its bridge on, or not, by then.
        const auto shown = railShownOn(accessibilityBus->address());
        EXPECT_EQ(shown.has_value(), found) << "a connection of the program's on the accessibility bus";
        if (shown) {
            EXPECT_EQ(shown->contains("Key Binds"), turnedOn) << "the rail's names on the accessibility bus";
        }
        // What the studio's screens say there is read once, at the desktop's ordinary start: the bridge says the
        // same however the toolkit found the bus.
        if (turnedOn && GetParam().where == Where::rootWindow)
            readScreensOn(accessibilityBus->address());
    }
    // Asked again each time the switch may have turned while the bridge is not on (once as soon as the program
    // listens to the switch).
    if (launcher) {
        EXPECT_EQ(launcher->askedBy(unsigned(program.processId())) > 0,
                  GetParam().where == Where::launcher && GetParam().switchedOn)
            << "the launcher is asked for the address only where none is on the screen, and only while switched on";
    }

    quitsOnSigterm();
}

INSTANTIATE_TEST_SUITE_P(EachAddress, AccessibilityBusStart,
                         ::testing::Values(Case{Where::variable, Bus::runsAProgram},
                                           Case{Where::rootWindow, Bus::runsAProgram},
                                           Case{Where::launcher, Bus::runsAProgram, true},
                                           Case{Where::variable, Bus::silent}, Case{Where::rootWindow, Bus::silent},
                                           Case{Where::launcher, Bus::silent, true},
                                           Case{Where::variable, Bus::answers}, Case{Where::rootWindow, Bus::answers},
                                           Case{Where::rootWindow, Bus::answers, true},
                                           Case{Where::launcher, Bus::answers, true},
                                           Case{Where::launcher, Bus::answers, false},
                                           // The toolkit's greeting; the first call of its bridge's setting up (the
                                           // registry's events), and its registration with the registry.
                                           Case{Where::variable, Bus::silentLater},
                                           Case{Where::rootWindow, Bus::silentLater, true},
                                           Case{Where::rootWindow, Bus::silentLater, true, "GetRegisteredEvents"},
                                           Case{Where::launcher, Bus::silentLater, true, "Embed"},
                                           // What is not a sound message, at the bridge's first call; an answer
                                           // without the argument Qt reads unchecked (the registry's owner).
                                           Case{Where::rootWindow, Bus::silentLater, true, "GetRegisteredEvents",
                                                SilencingSocket::Then::junk},
                                           Case{Where::rootWindow, Bus::silentLater, true, "GetRegisteredEvents",
                                                SilencingSocket::Then::oversizedBody},
                                           Case{Where::rootWindow, Bus::silentLater, true, "GetRegisteredEvents",
                                                SilencingSocket::Then::descriptors},
                                           Case{Where::rootWindow, Bus::silentLater, true, "GetRegisteredEvents",
                                                SilencingSocket::Then::halfAMessage},
                                           Case{Where::rootWindow, Bus::silentLater, true, "GetNameOwner",
                                                SilencingSocket::Then::answerWithoutArguments}),
                         [](const ::testing::TestParamInfo<Case>& info) { return describe(info.param); });


// A screen reader switched on once the window shows, with a bus that answers: where the desktop puts the address, and
// how the switch comes on (the running launcher's property turned, or the launcher coming to run with it on).
struct LaterCase {
    Where where;
    const char* turned; // the launcher's property turned on; none: the launcher starts, switched on
};

std::string describeLater(const LaterCase& c)
{
    return std::string(c.where == Where::rootWindow ? "OnTheRootWindow" : "FromTheLauncher") +
        (*c.turned ? std::string("When") + c.turned + "Turns" : std::string("WhenTheLauncherStartsSwitchedOn"));
}

void PrintTo(const LaterCase& c, std::ostream* out)
{
    *out << describeLater(c);
}

class ScreenReaderSwitchedOnLater : public ProgramStart, public ::testing::WithParamInterface<LaterCase> {};

TEST_P(ScreenReaderSwitchedOnLater, TheStudioJoinsTheAccessibilityBus)
{
    if (!parlane::platform::kBridgeMoves)
        GTEST_SKIP() << "this Qt's accessibility bridge is not moved once made";
    OwnBus accessibilityBus;
    ASSERT_TRUE(accessibilityBus.started()) << accessibilityBus.fault();
    const bool launcherRuns = *GetParam().turned;
    give(accessibilityBus.address(), GetParam().where, false, launcherRuns);
    if (HasFatalFailure())
        return;
    startUntilPainted();
    if (HasFatalFailure())
        return;
    // The start found the switch off, or no launcher: nothing of the studio's there yet.
    const auto before = railShownOn(accessibilityBus.address());
    EXPECT_FALSE(before && before->contains("Key Binds")) << "the studio's parts on the bus before the switch";

    if (launcherRuns) {
        launcher->turn(GetParam().turned, true);
    } else {
        launcher.emplace(sessionBus->address(), accessibilityBus.address());
        launcher->screenReaderEnabled = true;
    }
    std::optional<std::set<std::string>> shown;
    EXPECT_TRUE(waitUntil(
        [&] {
            shown = railShownOn(accessibilityBus.address());
            return shown && shown->contains("Key Binds");
        },
        "the studio's parts on the accessibility bus once the screen reader is on"))
        << program.readAllStandardError().toStdString();
    EXPECT_EQ(launcher->askedBy(unsigned(program.processId())) > 0, GetParam().where == Where::launcher)
        << "the launcher is asked for the address only where none is on the screen";
    quitsOnSigterm();
}

INSTANTIATE_TEST_SUITE_P(EachSwitch, ScreenReaderSwitchedOnLater,
                         ::testing::Values(LaterCase{Where::rootWindow, "ScreenReaderEnabled"},
                                           LaterCase{Where::launcher, "IsEnabled"},
                                           LaterCase{Where::launcher, ""}),
                         [](const ::testing::TestParamInfo<LaterCase>& info) { return describeLater(info.param); });

// Where no launcher runs, a change of its switch, whoever says so, starts nothing: the session bus could start the
// launcher for a call to it.
TEST_F(ProgramStart, WithNoLauncherRunningTheSwitchStartsNothing)
{
    const fs::path services = scratch / "services";
    fs::create_directories(services);
    const fs::path launcherProgram = scratch / "launcher.sh";
    std::ofstream(launcherProgram) << "#!/bin/sh\ntouch '" << marker().string() << "'\n";
    fs::permissions(launcherProgram, fs::perms::owner_all);
    parlane::testing::writeServiceFile(services, "org.a11y.Bus", launcherProgram);
    startSessionBus(services);
    if (HasFatalFailure())
        return;
    environment.insert("PARLANE_LOG_LEVEL", "debug");
    startUntilPainted();
    if (HasFatalFailure())
        return;

    // Each look at the switch says what it found: once as soon as the program listens, then once for the change.
    std::string logged;
    const auto looked = [&](std::size_t times) {
        logged += program.readAllStandardError().toStdString();
        std::size_t found = 0;
        for (auto at = logged.find(kSwitchOff); at != std::string::npos; at = logged.find(kSwitchOff, at + 1))
            ++found;
        return found >= times;
    };
    ASSERT_TRUE(waitUntil([&] { return looked(1); }, "the program to listen to the switch")) << logged;
    const QString sender = "switch teller";
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(sessionBus->address()), sender);
        QDBusMessage changed =
            QDBusMessage::createSignal("/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged");
        changed << QString("org.a11y.Status") << QVariantMap{{"ScreenReaderEnabled", true}} << QStringList{};
        EXPECT_TRUE(bus.send(changed));
    }
    QDBusConnection::disconnectFromBus(sender);
    ASSERT_TRUE(waitUntil([&] { return looked(2); }, "the program to look at the switch again")) << logged;
    EXPECT_FALSE(fs::exists(marker())) << "the launcher was started";
    quitsOnSigterm();
}

// Debian's accessibility registry, which the desktop's accessibility bus starts when it is first called.
constexpr const char* kRegistry = "/usr/libexec/at-spi2-registryd";

// The applications of the program's that the registry on `bus` lists: each one's connection and root.
std::vector<std::pair<QString, QString>> listedByTheRegistry(const QDBusConnection& bus, qint64 pid)
{
    std::vector<std::pair<QString, QString>> listed;
    for (const auto& [owner, root] : childrenOf(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"))
        if (bus.interface()->servicePid(owner).value() == uint(pid))
            listed.emplace_back(owner, root);
    return listed;
}

// A screen reader whose key listener takes long over each key, while keys are typed in the studio: the registry
// answers each key's call only once the listener has, long after the toolkit gave up waiting for it, one key after
// another. The studio stays on the registry's list and answers on the bus. Debian's registry, started by the test's
// accessibility bus.
TEST_F(ProgramStart, AScreenReaderSlowOverEachKeyKeepsTheStudioOnTheRegistry)
{
    if (!fs::exists(kRegistry))
        GTEST_SKIP() << kRegistry << " is not installed (Debian's at-spi2-core)";
    // The registry on the test's accessibility bus, which it finds by the variable.
    const fs::path services = scratch / "accessibility-services";
    const fs::path registry = scratch / "registry.sh";
    std::ofstream(registry) << "#!/bin/sh\nAT_SPI_BUS_ADDRESS=\"$DBUS_STARTER_ADDRESS\" exec " << kRegistry << "\n";
    fs::permissions(registry, fs::perms::owner_all);
    parlane::testing::writeServiceFile(services, "org.a11y.atspi.Registry", registry);
    OwnBus accessibilityBus(services);
    ASSERT_TRUE(accessibilityBus.started()) << accessibilityBus.fault();
    // Running before the program, as a reader switched on at login; half again the relay's bound on silence, within
    // the registry's own bound on a listener.
    KeyListenerStandIn reader(accessibilityBus.address(), std::chrono::milliseconds(1500));
    ASSERT_TRUE(reader.registered()) << reader.fault();
    startWithAScreenReader(accessibilityBus);
    if (HasFatalFailure())
        return;

    const QString watcher = "registry reader";
    struct Disconnect {
        QString name;
        ~Disconnect() { QDBusConnection::disconnectFromBus(name); }
    } disconnect{watcher};
    const QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(accessibilityBus.address()), watcher);
    const qint64 pid = program.processId();
    std::vector<std::pair<QString, QString>> listed;
    ASSERT_TRUE(waitUntil([&] { return (listed = listedByTheRegistry(bus, pid)).size() == 1; },
                          "the studio on the registry's list"))
        << program.readAllStandardError().toStdString();
    // The toolkit's connection, which the registry lists.
    const QString studio = listed.front().first;
    bool left = false;
    QDBusServiceWatcher leaving(studio, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&leaving, &QDBusServiceWatcher::serviceUnregistered, [&left] { left = true; });
    // A first start shows the onboarding over the studio's window, and the keys go there: typed once the window
    // manager has made it the active window, with the input focus.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto windows = wm.windowsOf(pid);
            return windows.size() == 2 && wm.activeWindow() == windows.back() && wm.inputFocus() == windows.back();
        },
        "the onboarding over the studio's window, active"));
    constexpr int kKeys = 3;
    {
        X11TestClient keyboard;
        ASSERT_TRUE(keyboard.connected());
        for (int key = 0; key < kKeys; ++key)
            keyboard.pressAndRelease({parlane::platform::carbon::key::y, 0});
    }
    // Each press and each release goes to the reader in turn: they have gone through once it has answered the last
    // one, or the studio has left the bus.
    EXPECT_TRUE(waitUntil([&] { return reader.answered() == 2 * kKeys || left; }, "the reader to answer each key typed"));

    EXPECT_TRUE(bus.interface()->isServiceRegistered(studio).value()) << "the studio's connection on the bus";
    listed = listedByTheRegistry(bus, pid);
    EXPECT_EQ(listed.size(), 1u) << "the studio on the registry's list once the keys went through";
    const QDBusMessage name =
        bus.call(QDBusMessage::createMethodCall(studio, "/org/a11y/atspi/accessible/root",
                                                "org.freedesktop.DBus.Properties", "Get")
                     << QString("org.a11y.atspi.Accessible") << QString("Name"),
                 QDBus::Block, waitLimitMs);
    EXPECT_EQ(name.type(), QDBusMessage::ReplyMessage) << "the studio's answer on the bus: "
                                                       << name.errorMessage().toStdString();
    std::vector<std::string> typed;
    for (int key = 0; key < kKeys; ++key)
        typed.insert(typed.end(), {"press y", "release y"});
    EXPECT_EQ(reader.told(), typed) << "the keys the reader was told of";
    EXPECT_EQ(reader.answered(), 2 * kKeys);
    quitsOnSigterm();
    // Each key went on without the reader's answer: nothing on the terminal says a connection broke.
    const std::string said = program.readAllStandardError().toStdString();
    EXPECT_EQ(said.find("Did not receive a reply"), std::string::npos) << said;
}

// A box a screen reader reads on the bus (desktop coordinates): an object's (Component.GetExtents) or a character's
// (Text.GetCharacterExtents, `offset`).
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool holds(const Box& inner) const
    {
        return inner.y >= y && inner.y + inner.height <= y + height && inner.height > 0;
    }
};
std::optional<Box> boxOf(const ProgramOnBus& studio, const QString& path, std::optional<int> offset = std::nullopt)
{
    const QDBusMessage extents =
        offset ? studio.call(path, "org.a11y.atspi.Text", "GetCharacterExtents", {*offset, 0u})
               : studio.call(path, "org.a11y.atspi.Component", "GetExtents", {0u});
    if (extents.type() != QDBusMessage::ReplyMessage || extents.arguments().isEmpty())
        return std::nullopt;
    Box box;
    if (offset) {
        const QVariantList values = extents.arguments();
        if (values.size() != 4)
            return std::nullopt;
        box = {values[0].toInt(), values[1].toInt(), values[2].toInt(), values[3].toInt()};
    } else {
        const auto read = extents.arguments().at(0).value<QDBusArgument>();
        read.beginStructure();
        read >> box.x >> box.y >> box.width >> box.height;
        read.endStructure();
    }
    return box;
}

// A screen reader's say-all asks the text it reads to bring each line into view (Text.ScrollSubstringTo), here in
// the licence text of Acknowledgements, taller than its pane: the pane scrolls to the line asked for, and back. Asked
// of what is no text, it answers an error.
TEST_F(ProgramStart, ALicenceTextScrollsToTheLineAScreenReaderReads)
{
    if (!parlane::platform::kRelayScrollsText)
        GTEST_SKIP() << "this Qt's accessibility bridge answers the call itself";
    OwnBus accessibilityBus;
    ASSERT_TRUE(accessibilityBus.started()) << accessibilityBus.fault();
    readScreen(accessibilityBus, "Acknowledgements", [&](const ProgramOnBus& studio, const QString& pane) {
        const auto text = studio.find(pane, "text", 16, "Full license text");
        ASSERT_TRUE(text) << "the licence text on the bus";
        const QDBusMessage count = studio.call(*text, "org.freedesktop.DBus.Properties", "Get",
                                               {QString("org.a11y.atspi.Text"), QString("CharacterCount")});
        ASSERT_EQ(count.type(), QDBusMessage::ReplyMessage) << count.errorMessage().toStdString();
        const int length = count.arguments().at(0).value<QDBusVariant>().variant().toInt();
        ASSERT_GT(length, 2000) << "a licence text taller than its pane";
        // Where the screen shows it (the pane's toolbar is a line's height of it).
        const auto view = boxOf(studio, pane);
        ASSERT_TRUE(view);
        const auto shows = [&](int offset) {
            const auto character = boxOf(studio, *text, offset);
            return character && view->holds(*character);
        };
        ASSERT_FALSE(shows(length - 1)) << "the text's end out of view at first";

        constexpr unsigned kAnywhere = 6; // where say-all asks for it
        for (const int start : {length - 20, 0}) {
            SCOPED_TRACE("a line from " + std::to_string(start));
            const QDBusMessage answer =
                studio.call(*text, "org.a11y.atspi.Text", "ScrollSubstringTo", {start, start + 20, kAnywhere});
            EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
            EXPECT_TRUE(!answer.arguments().isEmpty() && answer.arguments().at(0).toBool()) << "told it scrolled";
            EXPECT_TRUE(waitUntil([&] { return shows(start) && shows(start + 19); }, "the line in view"));
            if (start > 0) {
                EXPECT_FALSE(shows(0)) << "the first line gone from view";
            }
        }
        // A path that names no object (one gone, or never made), and one that names no text.
        for (const QString& none : {QString("/org/a11y/atspi/accessible/4294967295"), pane}) {
            SCOPED_TRACE(none.toStdString());
            const QDBusMessage answer =
                studio.call(none, "org.a11y.atspi.Text", "ScrollSubstringTo", {0, 1, kAnywhere});
            EXPECT_EQ(answer.type(), QDBusMessage::ErrorMessage) << "said to have scrolled it";
        }
    });
}

} // namespace

namespace {

// A screen reader walks a table that offers no selection row by row (Orca's flat review asks each row of History):
// History's table says it offers its selection, and answers for it from its own.
TEST_F(ProgramStart, HistorysTableOffersItsSelectionToAScreenReader)
{
    if (!parlane::platform::kRelayReadsSelection)
        GTEST_SKIP() << "this Qt's accessibility bridge offers the selection itself";
    OwnBus accessibilityBus;
    ASSERT_TRUE(accessibilityBus.started()) << accessibilityBus.fault();
    readScreen(accessibilityBus, "History", [&](const ProgramOnBus& studio, const QString& pane) {
        const auto table = studio.find(pane, "table", 16);
        ASSERT_TRUE(table) << "History's table on the bus";
        const QDBusMessage offered = studio.call(*table, "org.a11y.atspi.Accessible", "GetInterfaces", {});
        ASSERT_EQ(offered.type(), QDBusMessage::ReplyMessage) << offered.errorMessage().toStdString();
        const QStringList interfaces = offered.arguments().value(0).toStringList();
        EXPECT_TRUE(interfaces.contains("org.a11y.atspi.Table"));
        EXPECT_TRUE(interfaces.contains("org.a11y.atspi.Selection"));

        const QDBusMessage count = studio.call(*table, "org.freedesktop.DBus.Properties", "Get",
                                               {QString("org.a11y.atspi.Selection"), QString("NSelectedChildren")});
        ASSERT_EQ(count.type(), QDBusMessage::ReplyMessage) << count.errorMessage().toStdString();
        EXPECT_EQ(count.arguments().value(0).value<QDBusVariant>().variant(), QVariant(0)) << "an empty history";
        EXPECT_EQ(studio.call(*table, "org.a11y.atspi.Selection", "GetSelectedChild", {0}).type(),
                  QDBusMessage::ErrorMessage)
            << "no row to give";
    });
}

// Any program on the accessibility bus may ask History's table about a cell out of it (an empty history has none): each
// such call is an error, and the program goes on answering.
TEST_F(ProgramStart, ACellOutOfHistorysTableIsAnErrorAndTheProgramGoesOn)
{
    if (!parlane::platform::kRelayReadsSelection)
        GTEST_SKIP() << "this Qt's accessibility bridge answers its tables' cells itself";
    OwnBus accessibilityBus;
    ASSERT_TRUE(accessibilityBus.started()) << accessibilityBus.fault();
    readScreen(accessibilityBus, "History", [&](const ProgramOnBus& studio, const QString& pane) {
        const auto table = studio.find(pane, "table", 16);
        ASSERT_TRUE(table) << "History's table on the bus";
        const struct {
            const char* member;
            QVariantList arguments;
        } calls[] = {
            {"GetRowExtentAt", {INT_MAX, INT_MAX}},
            {"GetRowExtentAt", {0, 0}},
            {"GetColumnExtentAt", {-1, 0}},
            {"GetColumnExtentAt", {0, INT_MIN}},
            {"IsSelected", {0, -1}},
            {"IsSelected", {INT_MIN, 0}},
            {"GetRowColumnExtentsAtIndex", {INT_MAX}},
            {"GetRowColumnExtentsAtIndex", {-1}},
        };
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(call.member) + " of " +
                         QVariant(call.arguments).toStringList().join(",").toStdString());
            EXPECT_EQ(studio.call(*table, "org.a11y.atspi.Table", call.member, call.arguments).type(),
                      QDBusMessage::ErrorMessage);
            ASSERT_EQ(studio.role(*table), "table") << "the program still answers";
        }
    });
}

// Any program on the accessibility bus may call the studio's objects with arguments missing or of another type, ask
// for all of an object's properties at once, or for the box of the widest range of a text: each such call is answered
// with an error, and the program goes on answering (and ends well).
TEST_F(ProgramStart, ACallWithoutItsArgumentsIsAnErrorAndTheProgramGoesOn)
{
    OwnBus accessibilityBus;
    ASSERT_TRUE(accessibilityBus.started()) << accessibilityBus.fault();
    readScreen(accessibilityBus, "History", [&](const ProgramOnBus& studio, const QString& pane) {
        const auto table = studio.find(pane, "table", 16);
        ASSERT_TRUE(table) << "History's table on the bus";
        const QString properties = "org.freedesktop.DBus.Properties";
        const struct {
            QString interface, member;
            QVariantList arguments;
        } calls[] = {
            {properties, "Get", {QString("org.a11y.atspi.Selection")}},
            {properties, "Get", {}},
            {"org.a11y.atspi.Selection", "GetSelectedChild", {}},
            {"org.a11y.atspi.Selection", "IsChildSelected", {QString("0")}},
            {"org.a11y.atspi.Table", "GetAccessibleAt", {0}},
            {"org.a11y.atspi.Text", "ScrollSubstringTo", {0, 1}},
            {"org.a11y.atspi.Accessible", "GetChildAtIndex", {}},
            {properties, "GetAll", {QString("org.a11y.atspi.Accessible")}},
        };
        for (const auto& call : calls) {
            SCOPED_TRACE(call.interface.toStdString() + "." + call.member.toStdString() + " with " +
                         std::to_string(call.arguments.size()) + " arguments");
            const QDBusMessage answer = studio.call(*table, call.interface, call.member, call.arguments);
            EXPECT_EQ(answer.type(), QDBusMessage::ErrorMessage);
            EXPECT_EQ(answer.errorName().toStdString(), call.member == "GetAll"
                                                            ? "org.freedesktop.DBus.Error.NotSupported"
                                                            : "org.freedesktop.DBus.Error.InvalidArgs");
            ASSERT_EQ(studio.role(*table), "table") << "the program still answers";
        }
        // The box of a text's range the toolkit would walk character by character, for minutes.
        const auto text = studio.find(pane, "text", 16);
        ASSERT_TRUE(text) << "a text on History";
        for (const QVariantList& range : {QVariantList{INT_MIN, INT_MAX, 0u}, QVariantList{0, INT_MAX, 0u}}) {
            const QDBusMessage answer = studio.call(*text, "org.a11y.atspi.Text", "GetRangeExtents", range);
            EXPECT_EQ(answer.errorName().toStdString(), "org.freedesktop.DBus.Error.InvalidArgs");
            ASSERT_EQ(studio.role(*table), "table") << "the program still answers";
        }
        const QDBusMessage word = studio.call(*text, "org.a11y.atspi.Text", "GetRangeExtents", {0, 3, 0u});
        EXPECT_EQ(word.type(), QDBusMessage::ReplyMessage) << word.errorMessage().toStdString();
    });
}

} // namespace
