// A paste into a program with a text field and a terminal in one window (a Qt program of the tests', named as Kate is
// and holding a pseudo-terminal as Kate does with its terminal open), through a real X server, the real clipboard,
// XTest, and an accessibility bus and a session bus of the test's own, on which the program shows its parts when
// told to. The chord follows the part with the focus; where no part is shown (or the bus does not answer), the chord
// that pastes in either part goes out with the text in both selections, and the text stays there.
#include "dictation/TextDelivery.h"

#include "platform/clipboard/X11Clipboard.h"
#include "platform/hotkeys/KeyChord.h"
#include "platform/keys/KeyEventPoster.h"
#include "platform/workspace/AccessibleFocus.h"
#include "platform/workspace/WindowInspector.h"
#include "platform/workspace/Workspace.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/dbus/LauncherStandIn.h"
#include "support/dbus/OwnBus.h"
#include "support/dictation/Delivered.h"
#include "support/platform/async/ManualClock.h"
#include "support/x11/X11Peer.h"
#include "support/x11/X11TestClient.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QProcessEnvironment>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace parlane;
using parlane::testing::delivered;
using parlane::testing::OwnBus;
using parlane::testing::TempDir;
using parlane::testing::X11TestClient;
using parlane::testing::X11Peer;

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// The accessibility bus's address on the root window (AT_SPI_BUS, as the desktop's bus launcher puts it there once
// the bus runs); none: the property goes.
void publish(X11TestClient& client, const std::optional<std::string>& address)
{
    ::Display* display = client.display();
    const Atom property = XInternAtom(display, "AT_SPI_BUS", False);
    if (address)
        XChangeProperty(display, DefaultRootWindow(display), property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(address->data()), int(address->size()));
    else
        XDeleteProperty(display, DefaultRootWindow(display), property);
    XSync(display, False);
}

// A socket that takes connections and never answers, as a bus that hangs does.
struct SilentSocket {
    SilentSocket()
    {
        const std::string path = (folder / "bus").string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listening, 16) != 0)
            ADD_FAILURE() << "no socket at " << path;
    }
    ~SilentSocket() { ::close(listening); }
    std::string address() const { return "unix:path=" + (folder / "bus").string(); }

    TempDir folder;
    int listening = -1;
};

// How the program's parts are on the accessibility bus: Qt puts them there; the program is not there; the bus does
// not answer; or the program puts a tree of its own there (the peer's "tree=" arguments, see AccessiblePeer.cpp).
enum class Exposed { parts, nothing, hungBus, tree };

// A session bus with the bus launcher's stand-in, an accessibility bus whose address is on the root window, the
// program, and a delivery whose look inside the window asks the accessibility bus, as the program's does. The
// program finds the bus only where it shows its parts (or its own tree, told the bus outright); else it is on a
// session of its own and finds no bus as it starts.
struct Desk {
    Desk(Exposed exposed, const char* focus, const char* program = "geany",
         const std::vector<std::string>& treeArguments = {})
        : launcher(session.address(), accessibility.address()),
          inspector(std::make_shared<platform::AccessibleFocus>(), {},
                    // A look that finds the part waits as long as a busy machine takes; a hung bus is left sooner.
                    {.bound = exposed == Exposed::hungBus ? std::chrono::milliseconds(300)
                                                          : std::chrono::milliseconds(60000)}),
          delivery({clipboard,
                    keys,
                    workspace,
                    {},
                    [this](const std::string& text) { notices.push_back(text); },
                    &inspector},
                   clock)
    {
        if (!session.started() || !accessibility.started() || !quietSession.started() || !keyboard.connected())
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS")); // the desktop's own, if any
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QString::fromStdString(exposed == Exposed::parts ? session.address()
                                                                            : quietSession.address()));
        if (exposed == Exposed::parts) {
            // What assistive technology being on tells Qt; it asks the launcher where the bus is.
            environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        }
        if (exposed == Exposed::tree)
            environment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), QString::fromStdString(accessibility.address()));
        std::vector<std::string> arguments{std::string("class=") + program, std::string("focus=") + focus, "pty"};
        arguments.insert(arguments.end(), treeArguments.begin(), treeArguments.end());
        window = X11Peer::textAndTerminal(arguments, environment);
        // Once the program is up: Qt would go to a bus named there as it starts (and wait on one that never answers).
        publish(keyboard, exposed == Exposed::hungBus ? silent.address() : accessibility.address());
    }
    ~Desk()
    {
        window.reset();
        publish(keyboard, std::nullopt);
    }

    bool started() const { return window && window->started(); }

    // The program's window, in front, as the delivery finds it.
    std::optional<platform::RunningApplication> front()
    {
        workspace.activate({pid_t(window->pid()), window->window(), ""});
        if (!parlane::testing::waitUntil([&] { return workspace.activeWindow() == window->window(); },
                                         "the window in front"))
            return std::nullopt;
        return workspace.frontmostApplication();
    }

    // A look at the program's focused part, off the main thread (which answers for the launcher's stand-in).
    platform::FocusedPart look(platform::AccessibleFocus& focus)
    {
        auto asked = std::async(std::launch::async, [&focus, pid = pid_t(window->pid())] {
            return focus.find(pid, std::chrono::steady_clock::now() + std::chrono::seconds(60));
        });
        EXPECT_TRUE(parlane::testing::waitUntil(
            [&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, "the look"));
        return asked.get();
    }

    // Qt joins the accessibility bus a while after its window shows (at once for a person, not on a busy machine):
    // waits until a look finds `part`.
    bool shows(platform::FocusedPart part)
    {
        platform::AccessibleFocus reader(accessibility.address());
        return parlane::testing::waitUntil([&] { return look(reader) == part; },
                                           "the program's parts on the accessibility bus");
    }

    OwnBus session;
    OwnBus accessibility;
    OwnBus quietSession;
    SilentSocket silent;
    // The desktop's bus launcher: it gives the accessibility bus's address to whoever asks (Qt does, as it starts),
    // and counts the asking of the test's own process, which would start the bus on a desktop where it does not run
    // yet.
    parlane::testing::LauncherStandIn launcher;
    parlane::testing::X11TestClient keyboard;
    platform::ManualClock clock;
    platform::QtClipboard clipboard{std::chrono::seconds(30)};
    platform::X11Workspace workspace;
    platform::XTestKeyPoster keys;
    platform::DesktopWindowInspector inspector;
    std::vector<std::string> notices;
    TextDelivery delivery;
    std::unique_ptr<X11Peer> window;
};

constexpr platform::KeyChord kReturn{36, 0};

TEST(PasteFocus, TheChordFollowsThePartWithTheFocusAndTheShellRunsWhatWasSaid)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    struct Case {
        const char* focus;
        const char* chord;
        const char* arrived; // the line the part prints
    };
    for (const Case& c :
         {Case{"terminal", "chord ctrl+shift+v", "line echo dictated"}, Case{"text", "", "text echo dictated"}}) {
        SCOPED_TRACE(c.focus);
        Desk desk(Exposed::parts, c.focus);
        ASSERT_TRUE(desk.started());
        desk.clipboard.setText("old");
        const auto target = desk.front();
        ASSERT_TRUE(target);
        EXPECT_EQ(target->facts.instance, "geany");
        // The paste is for a program that shows its parts.
        ASSERT_TRUE(desk.shows(std::string(c.focus) == "terminal" ? platform::FocusedPart::terminal
                                                                  : platform::FocusedPart::text));

        ASSERT_EQ(delivered(desk.delivery.deliver("echo dictated", *target, true, false)), DeliveryRoute::paste);
        desk.clock.advance(TextDelivery::kPasteDelaySeconds);
        if (*c.chord) {
            EXPECT_EQ(desk.window->waitFor("chord"), c.chord);
        }
        EXPECT_EQ(desk.window->waitFor(std::string(c.arrived).substr(0, 5)), c.arrived);
        desk.clock.advance(TextDelivery::kRestoreDelaySeconds);
        EXPECT_TRUE(
            parlane::testing::waitUntil([&] { return desk.clipboard.text() == "old"; }, "the previous text back"));
        EXPECT_TRUE(desk.notices.empty());
        EXPECT_EQ(desk.launcher.askedBy(unsigned(::getpid())), 0) << "the bus was found where it runs, and not asked for";
        if (std::string(c.focus) == "terminal") {
            desk.keyboard.pressAndRelease(kReturn);
            EXPECT_EQ(desk.window->waitFor("ran"), "ran echo dictated") << "no control character before it";
        }
    }
}

// A terminal shown by a program the paste does not know was never tried with any chord: it gets the one that pastes
// in the most terminals and harms none (Shift+Insert, with the text on the primary selection), the text stays, and
// the notice names the keys; the shell still runs what was said at the person's Return.
TEST(PasteFocus, AnUntriedProgramsTerminalGetsShiftInsertAndTheTextStays)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    Desk desk(Exposed::parts, "terminal", "mystery");
    ASSERT_TRUE(desk.started());
    desk.clipboard.setText("old");
    const auto target = desk.front();
    ASSERT_TRUE(target);
    ASSERT_TRUE(desk.shows(platform::FocusedPart::terminal));

    ASSERT_EQ(delivered(desk.delivery.deliver("echo dictated", *target, true, false)), DeliveryRoute::paste);
    desk.clock.advance(TextDelivery::kPasteDelaySeconds);
    EXPECT_EQ(desk.window->waitFor("chord"), "chord shift+ins");
    EXPECT_EQ(desk.window->waitFor("line"), "line echo dictated");
    // Told once the pause shows what the window's program read.
    desk.clock.advance(TextDelivery::kRestoreDelaySeconds);
    ASSERT_TRUE(parlane::testing::waitUntil([&] { return !desk.notices.empty(); }, "the notice"));
    EXPECT_EQ(desk.clipboard.text(), "echo dictated") << "the text stays where the person's keys paste it from";
    EXPECT_EQ(desk.notices, std::vector<std::string>{"Your text is on the clipboard \u2014 if it didn't arrive, "
                                                     "press Shift+Insert to paste it."});
    desk.keyboard.pressAndRelease(kReturn);
    EXPECT_EQ(desk.window->waitFor("ran"), "ran echo dictated");
}

// Where the program shows nothing of its parts, the bus does not answer, or what is below the focused object cannot
// be read (a terminal may be there), no chord a shell takes as a control character goes out: Geany's Shift+Insert pastes in both its parts (the text field the clipboard, the terminal the
// primary selection); Kate's pastes in its text and asks about an ambiguous shortcut in its terminal, so it gets
// Ctrl+Shift+V, which pastes in its terminal and does nothing in its text. The text stays in the selections, with a
// notice naming the keys: where the part read none of it, keys other than the chord that went.
TEST(PasteFocus, AnUnknownPartGetsNoControlCharacterAndTheTextStays)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    struct Case {
        Exposed exposed;
        const char* program;
        const char* focus;
        const char* chord;
        const char* arrived; // the line the part prints; none: nothing arrives
        const char* tree = nullptr;
    };
    for (const Case& c :
         {Case{Exposed::nothing, "geany", "terminal", "chord shift+ins", "line echo dictated"},
          Case{Exposed::nothing, "geany", "text", "", "text echo dictated"},
          Case{Exposed::hungBus, "geany", "terminal", "chord shift+ins", "line echo dictated"},
          Case{Exposed::tree, "geany", "terminal", "chord shift+ins", "line echo dictated", "tree=children-error"},
          Case{Exposed::nothing, "kate", "terminal", "chord ctrl+shift+v", "line echo dictated"},
          Case{Exposed::nothing, "kate", "text", "", nullptr}}) {
        const bool shiftInsert = std::string(c.program) == "geany";
        SCOPED_TRACE(std::string(c.program) + ", " + c.focus +
                     (c.exposed == Exposed::hungBus ? ", the bus does not answer" : "") + (c.tree ? c.tree : ""));
        Desk desk(c.exposed, c.focus, c.program,
                  c.tree ? std::vector<std::string>{c.tree} : std::vector<std::string>{});
        ASSERT_TRUE(desk.started());
        desk.clipboard.setText("old");
        const auto target = desk.front();
        ASSERT_TRUE(target);

        ASSERT_EQ(delivered(desk.delivery.deliver("echo dictated", *target, true, false)), DeliveryRoute::paste);
        desk.clock.advance(TextDelivery::kPasteDelaySeconds);
        if (*c.chord) {
            EXPECT_EQ(desk.window->waitFor("chord"), c.chord);
        }
        if (c.arrived) {
            EXPECT_EQ(desk.window->waitFor(std::string(c.arrived).substr(0, 5)), c.arrived);
        } else {
            parlane::testing::turnMainLoopFor(std::chrono::milliseconds(300));
            EXPECT_TRUE(desk.window->waitFor("text", 0).empty()) << "the text field takes the chord as nothing";
        }
        // Told once the pause shows what the window's program read.
        desk.clock.advance(TextDelivery::kRestoreDelaySeconds);
        ASSERT_TRUE(parlane::testing::waitUntil([&] { return !desk.notices.empty(); }, "the notice"));
        EXPECT_EQ(desk.clipboard.text(), "echo dictated") << "the text stays where the person's keys paste it from";
        // The keys told are safe in either part: Shift+Insert, which read the text from both selections, else the
        // terminal's chord first; where the part read none of it, not the chord just seen to fail.
        EXPECT_EQ(desk.notices,
                  std::vector<std::string>{std::string("Your text is on the clipboard \u2014 if it didn't arrive, ") +
                                           (!c.arrived ? "press Shift+Insert or middle-click in the window to paste it."
                                            : shiftInsert
                                                ? "press Shift+Insert to paste it."
                                                : "press Ctrl+Shift+V (Ctrl+V outside a terminal) to paste it.")});
        if (std::string(c.focus) == "terminal") {
            desk.keyboard.pressAndRelease(kReturn);
            EXPECT_EQ(desk.window->waitFor("ran"), "ran echo dictated");
        }
    }
}

// The look goes to the accessibility bus that runs, where its address is: named outright ($AT_SPI_BUS_ADDRESS), else
// on the root window, read at each look (a bus starts after Parlane, or ends); it never asks the session bus for
// it, which starts the bus where none runs. Of the addresses, only local sockets are used: a "unixexec:" one would
// have each look start its program (which may never end), a "tcp:" one reach another computer.
TEST(PasteFocus, TheLookGoesOnlyToTheLocalSocketOfABusThatRuns)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    Desk desk(Exposed::parts, "text");
    ASSERT_TRUE(desk.started());
    ASSERT_TRUE(desk.front());
    ASSERT_TRUE(desk.shows(platform::FocusedPart::text));
    const TempDir folder;
    const std::filesystem::path marker = folder / "started";
    const std::string program = "unixexec:path=/bin/sh,argv1=-c,argv2=touch%20" + marker.string();
    const std::string bus = desk.accessibility.address();
    struct Case {
        const char* what;
        std::string named;
        std::optional<std::string> published;
        platform::FocusedPart part;
    };
    using enum platform::FocusedPart;
    const Case cases[] = {
        {"on the root window", "", bus, text},
        {"no bus runs", "", std::nullopt, unknown},
        {"a bus that runs a program", "", program, unknown},
        {"a program, then a socket", "", program + ";" + bus, text},
        {"another computer's bus, then a socket", "", "tcp:host=127.0.0.1,port=9;" + bus, text},
        {"another computer's", "", "tcp:host=127.0.0.1,port=9", unknown},
        {"named, before the root window's", bus, desk.silent.address(), text},
        {"named, a program", program, bus, unknown},
    };
    // One looker through them all, as the program has one: what it read before does not hold it.
    platform::AccessibleFocus published;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        publish(desk.keyboard, c.published);
        platform::AccessibleFocus named(c.named);
        EXPECT_EQ(desk.look(c.named.empty() ? published : named), c.part);
        EXPECT_FALSE(std::filesystem::exists(marker)) << "the look started a program";
    }
    EXPECT_EQ(desk.launcher.askedBy(unsigned(::getpid())), 0);
}

// Once focused objects turn up, the walk goes below them; where it cannot see all that is there (children or states
// that cannot be read or are not what AT-SPI says they are, a role that cannot be read, the walk's object limit),
// the part is unknown: a focused panel may hold a focused terminal, which is no place for Ctrl+V. A terminal found
// is certain, and a focused object with no children is seen whole.
TEST(PasteFocus, ThePartIsUnknownWhereTheWalkCannotSeeBelowTheFocus)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    struct Case {
        const char* tree;
        platform::FocusedPart part;
    };
    using enum platform::FocusedPart;
    for (const Case& c : {Case{"terminal", terminal}, Case{"text", text}, Case{"terminal-first", terminal},
                          Case{"children-error", unknown}, Case{"children-type", unknown}, Case{"state-error", unknown},
                          Case{"state-type", unknown}, Case{"role-error", unknown}, Case{"limit", unknown}}) {
        SCOPED_TRACE(c.tree);
        Desk desk(Exposed::tree, "text", "geany",
                  {std::string("tree=") + c.tree, "items=" + std::to_string(platform::AccessibleFocus::kWalkLimit)});
        ASSERT_TRUE(desk.started());
        platform::AccessibleFocus focus;
        EXPECT_EQ(desk.look(focus), c.part);
    }
}

} // namespace
