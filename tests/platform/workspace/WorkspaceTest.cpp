/*
 * Exercises the workspace layer: telling this process apart from others, finding and activating
 * the application in front on an X display with and without a window manager, and the desktop
 * opener's routes for showing a file and opening a web address. The X11 tests drive real windows
 * made by helper peer processes, checking them through a second client connection, and are skipped
 * when no display is named. The bus tests run on a private D-Bus bus and put a script named
 * xdg-open first on PATH that writes its arguments to a file, so each test can see which route was
 * taken and with what argument.
 */
#include "platform/workspace/DesktopOpener.h"
#include "platform/workspace/Workspace.h"

#include "support/TempDir.h"
#include "support/platform/RecordingWebAddressOpener.h"
#include "support/x11/X11Peer.h"
#include "support/x11/X11TestClient.h"
#include "support/WaitUntil.h"
#include "support/dbus/MachineServices.h"
#include "support/dbus/OwnBus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fstream>
#include <unistd.h>

using namespace parlane::platform;
using parlane::testing::ScopedEnv;
using parlane::testing::TempDir;
using parlane::testing::turnMainLoopFor;
using parlane::testing::waitUntil;
using parlane::testing::DeferredDeletes;
using parlane::testing::MachineServices;
using parlane::testing::OwnBus;
using parlane::testing::X11Peer;
using parlane::testing::X11TestClient;

namespace {

TEST(Workspace, ThisProcessIsKnownByItsProcessId)
{
    // Only the process id decides: the same pid with no window counts, pid + 1 does not.
    EXPECT_TRUE(Workspace::isCurrentProcess(RunningApplication{::getpid(), 0, ""}));
    EXPECT_FALSE(Workspace::isCurrentProcess(RunningApplication{::getpid() + 1, 0, ""}));
    // A nonzero window with pid 0 is not enough to be this process.
    EXPECT_FALSE(Workspace::isCurrentProcess(RunningApplication{0, 0x100, ""}));
    // Equality looks at the process id only, so a differing window and application id still
    // compare equal.
    EXPECT_EQ((RunningApplication{7, 1, "a"}), (RunningApplication{7, 2, "b"})) << "same process, same application";
}

class WorkspaceX11 : public ::testing::Test {
protected:
    // Skipping comes before the connection checks, so on a machine without a display these tests
    // are skipped rather than failed.
    void SetUp() override
    {
        if (!X11TestClient::displayNamed())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(other.connected());
        ASSERT_TRUE(workspace.connected());
    }

    void focus(unsigned long window)
    {
        // Focus is set through the test's own connection, and XSync waits until the server has
        // processed it, so the workspace's connection sees the new focus on its next query.
        XSetInputFocus(other.display(), window, RevertToParent, CurrentTime);
        XSync(other.display(), False);
    }

    X11TestClient other; // first: holds the display's test lock
    X11Workspace workspace;
};

TEST_F(WorkspaceX11, WithoutAWindowManagerTheFocusedWindowIsInFront)
{
    X11Peer first("window");
    X11Peer second("window");
    ASSERT_TRUE(first.started() && second.started());
    focus(first.window());
    // With no window manager running, the front application is read from the input focus.
    auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->processIdentifier, first.pid());
    EXPECT_EQ(front->window, first.window());
    EXPECT_EQ(front->applicationId, "ParlanePeer");

    // Without a window manager, activating moves the focus directly, so the first window stops
    // being active at once and no wait is needed.
    workspace.activate(RunningApplication{pid_t(second.pid()), second.window(), ""});
    EXPECT_TRUE(workspace.isActive(RunningApplication{pid_t(second.pid()), second.window(), ""}));
    EXPECT_FALSE(workspace.isActive(*front));
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, second.pid());

    // PointerRoot leaves the focus on no particular window, so no application can be named.
    focus(PointerRoot);
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt) << "nothing is known";
}

// A sandboxed program's window names the pid it has in its own namespace (1 here, another process or none on the
// host): the program in front is the process the X server knows made the window.
TEST_F(WorkspaceX11, ASandboxedWindowIsTheProcessThatMadeItNotThePidItNames)
{
    const auto window = X11Peer::windowInPidNamespace();
    if (!window->started())
        GTEST_SKIP() << "no pid namespace can be made here";
    // The children file of the main thread lists the pids of its direct children as the host sees
    // them; the first one is the process unshare started, the one that made the window.
    std::ifstream children("/proc/" + std::to_string(window->pid()) + "/task/" + std::to_string(window->pid()) +
                           "/children");
    pid_t inside = 0;
    ASSERT_TRUE(children >> inside) << "unshare's child, the window's process";
    focus(window->window());
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* named = nullptr;
    // One 32-bit item is read; Xlib returns format-32 data as an array of long, hence the unsigned
    // long read below.
    XGetWindowProperty(other.display(), window->window(), XInternAtom(other.display(), "_NET_WM_PID", False), 0, 1,
                       False, XA_CARDINAL, &type, &format, &count, &after, &named);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(reinterpret_cast<unsigned long*>(named)[0], 1u) << "the pid it has in its namespace";
    XFree(named);

    const auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    // The expected pid is the host pid read from /proc, not the 1 the window names.
    EXPECT_EQ(front->processIdentifier, inside);
    EXPECT_EQ(front->facts.executable, "parlane_x11_peer") << "read from the process itself";
}

TEST_F(WorkspaceX11, AWindowManagerActivatesThroughItsOwnProtocol)
{
    X11Peer window("window");
    ASSERT_TRUE(window.started());
    // Focus is taken off every window first, so the window is not already active when the check
    // below runs.
    focus(PointerRoot);
    {
        // The manager lives only in this block, so it ends before the test returns and no window
        // manager is left running for later tests.
        X11Peer manager("ewmh");
        ASSERT_TRUE(manager.started());
        const RunningApplication app{pid_t(window.pid()), window.window(), ""};
        EXPECT_FALSE(workspace.isActive(app));
        workspace.activate(app);
        // The manager peer reports the window it was asked to activate, which shows the request
        // went through its protocol rather than through a direct focus change.
        EXPECT_EQ(manager.waitFor("activated"), "activated " + std::to_string(window.window()));
        // The manager marks the window active asynchronously, so this is polled rather than
        // checked once.
        EXPECT_TRUE(
            waitUntil([&] { return workspace.isActive(app); }, "the window to be active", DeferredDeletes::run));
        EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, window.pid());
    }
}

// A window manager that ended leaves its _NET_ACTIVE_WINDOW on the root (and its check window named there, gone with
// it), naming a window that may be gone too: the window with the input focus is in front, as with no window manager.
TEST_F(WorkspaceX11, TheActiveWindowAWindowManagerLeftBehindIsNotInFront)
{
    X11Peer focused("window");
    X11Peer unfocused("window");
    ASSERT_TRUE(focused.started() && unfocused.started());
    ::Display* display = other.display();
    const ::Window root = DefaultRootWindow(display);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    // Made and at once destroyed, this window leaves an id that names nothing on the server.
    const ::Window gone = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    // Each call replaces the property with a single 32-bit item.
    const auto setOnRoot = [&](Atom property, Atom type, unsigned long value) {
        XChangeProperty(display, root, property, type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    };
    const RunningApplication inFront{pid_t(focused.pid()), focused.window(), ""};
    // Four cases: the leftover active window is either gone or a live window without the focus,
    // and there is either no check window or a gone one with a supported list naming
    // _NET_ACTIVE_WINDOW.
    for (const ::Window named : {gone, ::Window(unfocused.window())}) {
        for (const bool itsCheckWindowNamed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "naming " << (named == gone ? "a window gone" : "another window")
                                              << (itsCheckWindowNamed ? ", its check window named" : ""));
            setOnRoot(active, XA_WINDOW, named);
            if (itsCheckWindowNamed) {
                // The check window named here is the destroyed one, as when the manager that set
                // it has exited.
                setOnRoot(check, XA_WINDOW, gone);
                setOnRoot(supported, XA_ATOM, active);
            } else {
                // Without a check window, nothing on the root claims that a window manager is
                // running.
                XDeleteProperty(display, root, check);
                XDeleteProperty(display, root, supported);
            }
            // Focus is set again in each case, so the focused window, not the one named on the
            // root, is the one expected in front.
            focus(focused.window());
            const auto front = workspace.frontmostApplication();
            ASSERT_TRUE(front.has_value());
            EXPECT_EQ(front->window, focused.window());
            EXPECT_EQ(front->processIdentifier, focused.pid());
            EXPECT_TRUE(workspace.isActive(inFront));
        }
    }
    // The root properties are removed so that later tests on the same display don't find these
    // leftovers.
    for (const Atom property : {active, check, supported})
        XDeleteProperty(display, root, property);
    XSync(display, False);
}

TEST_F(WorkspaceX11, AVanishedWindowIsNeverActiveAndNeverFatal)
{
    // Filled while the window exists and kept after its peer has ended.
    RunningApplication gone;
    {
        X11Peer window("window");
        ASSERT_TRUE(window.started());
        focus(window.window());
        gone = *workspace.frontmostApplication();
    }
    // The peer's window goes away asynchronously after the peer ends, so the test waits until
    // nothing is in front before checking the stale value.
    EXPECT_TRUE(waitUntil([&] { return workspace.frontmostApplication() == std::nullopt; }, "no front application",
                          DeferredDeletes::run));
    EXPECT_FALSE(workspace.isActive(gone));
    workspace.activate(gone); // BadWindow caught
    EXPECT_FALSE(workspace.isActive(gone));
}

TEST(DesktopOpener, OnlyWebAddressesAreHandedOn)
{
    parlane::testing::RecordingWebAddressOpener browser;
    // Every string here is refused, including an empty one and a scheme with nothing after it.
    for (const char* refused : {"file:///etc/passwd", "javascript:x", "mailto:a@b", "", "not a url", "https://"})
        EXPECT_FALSE(browser.open(refused)) << refused;
    EXPECT_TRUE(browser.open("https://example.org/x"));
    EXPECT_TRUE(browser.open("http://127.0.0.1/"));
    // Only the accepted addresses are recorded, in the order they were opened.
    EXPECT_EQ(browser.opened, (std::vector<std::string>{"https://example.org/x", "http://127.0.0.1/"}));
}

// A file manager's ShowItems on a private bus.
class FileManagerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Collects every URI from every ShowItems call, in arrival order.
    QStringList shown;
public slots:
    // The slot's name and arguments form the D-Bus method the opener calls; ExportAllSlots at
    // registration publishes it.
    void ShowItems(const QStringList& uris, const QString& /*startupId*/) { shown += uris; }
};

class DesktopOpenerBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // fault() tells why the private bus could not start.
        ASSERT_TRUE(bus.started()) << bus.fault();
        address = QString::fromStdString(bus.address());
        // A fake xdg-open that writes down its arguments.
        const auto script = bin / "xdg-open";
        std::filesystem::create_directories(bin.path());
        // The script writes to a temporary name and then renames it, so the args file appears only
        // when complete; xdgOpenArguments waits for the file to exist and could otherwise read a
        // partial one.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (bin / "args").string() << ".tmp\"\nmv \""
                              << (bin / "args").string() << ".tmp\" \"" << (bin / "args").string() << "\"\n";
        // owner_all includes the execute bit, so the script can be run from PATH.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    void TearDown() override
    {
        // The answer may still be on its way when the test has seen its effect: wait for it, or disconnecting
        // would turn it into an error and send the folder to the real xdg-open.
        const auto answered = [] {
            const auto* app = QCoreApplication::instance();
            // Pending calls are tracked by watchers parented directly to the application, so none
            // left means every answer has arrived.
            return app->findChildren<QDBusPendingCallWatcher*>(Qt::FindDirectChildrenOnly).isEmpty();
        };
        EXPECT_TRUE(waitUntil(answered, "the pending bus calls to be answered", DeferredDeletes::run));
        // Qt hands back an existing connection when a name is reused, so both named connections
        // are closed for the next test to open afresh.
        QDBusConnection::disconnectFromBus(QStringLiteral("parlane-test-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("parlane-test-client"));
        EXPECT_FALSE(machine.started()) << "the bus started a file manager of the machine";
    }

    std::string xdgOpenArguments()
    {
        const auto file = bin / "args";
        // If xdg-open never runs, the wait gives up and the returned text makes the caller's
        // comparison fail visibly.
        if (!waitUntil([&] { return std::filesystem::exists(file); }, "xdg-open to write its arguments",
                       DeferredDeletes::run))
            return "(xdg-open never ran)";
        std::ifstream in(file);
        // The whole file is read, so each argument is one line ending in a newline.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A desktop's file manager where a bus of the machine's configuration would find it; the test's bus must not.
    MachineServices machine;
    OwnBus bus;
    QString address;
    // Holds the xdg-open script and the args file it writes.
    TempDir bin;
    TempDir files;
};

TEST_F(DesktopOpenerBus, TheFileManagerServiceShowsTheFile)
{
    // The service side uses its own named connection, so the name it owns and the client calling
    // it are distinct peers on the bus.
    auto service = QDBusConnection::connectToBus(address, QStringLiteral("parlane-test-service"));
    FileManagerStandIn standIn;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &standIn,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    auto client = QDBusConnection::connectToBus(address, QStringLiteral("parlane-test-client"));
    // The space in the name must reach the file manager percent-encoded.
    const auto file = files / "take one.wav";
    revealFile(file, client);
    ASSERT_TRUE(
        waitUntil([&] { return !standIn.shown.isEmpty(); }, "the file manager to be asked", DeferredDeletes::run));
    ASSERT_EQ(standIn.shown.size(), 1);
    EXPECT_EQ(standIn.shown.front().toStdString(), "file://" + (files.path() / "take%20one.wav").string());
}

TEST_F(DesktopOpenerBus, WithoutTheServiceTheFolderGoesToXdgOpenUnchanged)
{
    // The script directory goes ahead of the rest of PATH, so it is found before any other
    // xdg-open on the machine.
    ScopedEnv path("PATH", (bin.path().string() + ":" + std::getenv("PATH")).c_str());
    auto client = QDBusConnection::connectToBus(address, QStringLiteral("parlane-test-client"));
    // Quotes, a semicolon and a command substitution in the folder name show that the argument is
    // handed over without a shell reading it.
    const auto folder = files / "it's a \"quoted\" folder; $(touch x)";
    revealFile(folder / "take.wav", client);
    // With no file manager service on the bus, the containing folder, not the file, goes to
    // xdg-open as a single argument.
    EXPECT_EQ(xdgOpenArguments(), folder.string() + "\n");

    // Removing the args file lets the next wait see only the second run's output.
    std::filesystem::remove(bin / "args");
    // A connection under a name never opened has no bus behind it, and the opener still falls back
    // to xdg-open.
    revealFile(folder / "take.wav", QDBusConnection(QStringLiteral("no such connection")));
    EXPECT_EQ(xdgOpenArguments(), folder.string() + "\n") << "no bus at all";
}

TEST_F(DesktopOpenerBus, WithNoFileManagerTheCallerHearsOfIt)
{
    const QDBusConnection noBus(QStringLiteral("no such connection"));
    int failures = 0;
    {
        // No xdg-open at all.
        TempDir empty;
        // PATH holds only an empty directory, so no xdg-open can be found, and the failure is
        // counted before revealFile returns.
        ScopedEnv path("PATH", empty.path().c_str());
        revealFile(files / "take.wav", noBus, [&] { ++failures; });
        EXPECT_EQ(failures, 1);
    }
    {
        // xdg-open that finds no program for folders, as on a desktop without a file manager.
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 3\n";
        // The script now exits with a failure status, and that failure is heard later, once the
        // process has ended.
        ScopedEnv path("PATH", bin.path().c_str());
        revealFile(files / "take.wav", noBus, [&] { ++failures; });
        EXPECT_TRUE(waitUntil([&] { return failures == 2; }, "both failures", DeferredDeletes::run));
    }
    {
        // One that shows the folder is no failure.
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\n/usr/bin/touch \"" << (bin / "args").string() << "\"\n";
        // PATH holds only bin, so the script calls touch by its absolute path.
        ScopedEnv path("PATH", bin.path().c_str());
        revealFile(files / "take.wav", noBus, [&] { ++failures; });
        EXPECT_TRUE(
            waitUntil([&] { return std::filesystem::exists(bin / "args"); }, "xdg-open to run", DeferredDeletes::run));
        // The main loop is turned for a while after the run, so a failure reported late would
        // still be counted.
        turnMainLoopFor(std::chrono::milliseconds(100));
        EXPECT_EQ(failures, 2);
    }
}

TEST_F(DesktopOpenerBus, AWebAddressGoesToXdgOpenAndAnOpenThatFailsIsHeard)
{
    // With BROWSER unset, no browser is named in the environment and the address goes to xdg-open.
    ScopedEnv noBrowser("BROWSER", nullptr);
    DesktopWebAddressOpener browser;
    int failures = 0;
    const auto failed = [&] { ++failures; };
    {
        // Handed over unchanged, as one argument.
        ScopedEnv path("PATH", (bin.path().string() + ":" + std::getenv("PATH")).c_str());
        // The ampersand and the command substitution in the query must arrive unchanged as a
        // single argument.
        EXPECT_TRUE(browser.open("https://example.org/licence?a=1&b=$(touch%20x)", failed));
        EXPECT_EQ(xdgOpenArguments(), "https://example.org/licence?a=1&b=$(touch%20x)\n");
        // The loop is turned after the run, so a late failure report would show up in the count.
        turnMainLoopFor(std::chrono::milliseconds(100));
        EXPECT_EQ(failures, 0);
    }
    {
        // xdg-open that finds no browser, as on a desktop without one.
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 3\n";
        ScopedEnv path("PATH", bin.path().c_str());
        // open returns true once the program is started; the failure of xdg-open is heard later
        // through the callback.
        EXPECT_TRUE(browser.open("https://example.org/", failed));
        EXPECT_TRUE(waitUntil([&] { return failures == 1; }, "the failure", DeferredDeletes::run));
    }
    {
        // No xdg-open and no browser at all: said at once.
        TempDir empty;
        ScopedEnv path("PATH", empty.path().c_str());
        // When xdg-open cannot be started, open still returns true and the callback runs before it
        // returns, taking the count to 2.
        EXPECT_TRUE(browser.open("https://example.org/", failed));
        EXPECT_EQ(failures, 2);
    }
    // A refused address runs nothing and reports nothing.
    EXPECT_FALSE(browser.open("file:///etc/passwd", failed));
    EXPECT_EQ(failures, 2);
}

} // namespace

#include "WorkspaceTest.moc"
