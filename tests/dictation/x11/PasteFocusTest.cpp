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
#include "support/WaitUntil.h"
#include "support/dbus/OwnBus.h"
#include "support/dictation/Delivered.h"
#include "support/platform/async/ManualClock.h"
#include "support/x11/X11Peer.h"
#include "support/x11/X11TestClient.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QProcessEnvironment>

#include <chrono>
#include <future>
#include <memory>
#include <optional>

using namespace parlane;
using parlane::testing::delivered;
using parlane::testing::OwnBus;
using parlane::testing::X11Peer;

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// The desktop's announcement of its accessibility bus (org.a11y.Bus on the session bus): it gives the address, or
// never answers, as a hung bus launcher does.
class AccessibilityBusLauncher final : public QDBusVirtualObject {
public:
    AccessibilityBusLauncher(std::string address, bool answers) : address_(std::move(address)), answers_(answers) {}

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QStringLiteral("GetAddress"))
            return false;
        if (answers_)
            connection.send(message.createReply(QString::fromStdString(address_)));
        return true; // unanswered: the caller waits
    }

private:
    std::string address_;
    bool answers_;
};

enum class Exposed { parts, nothing, hungBus };

// A session bus with the launcher's stand-in, an accessibility bus, the program, and a delivery whose look inside the
// window asks the accessibility bus by way of the session bus, as the program's does. A program that shows nothing
// is on a session of its own, which runs no accessibility bus.
struct Desk {
    Desk(Exposed exposed, const char* focus, const char* program = "geany")
        : launcher(accessibility.address(), exposed != Exposed::hungBus),
          inspector(std::make_shared<platform::AccessibleFocus>(session.address()), {},
                    // A look that finds the part waits as long as a busy machine takes; a hung bus is left sooner.
                    exposed == Exposed::hungBus ? std::chrono::milliseconds(300) : std::chrono::milliseconds(60000)),
          delivery({clipboard,
                    keys,
                    workspace,
                    {},
                    [this](const std::string& text) { notices.push_back(text); },
                    &inspector},
                   clock)
    {
        if (!session.started() || !accessibility.started() || !quietSession.started())
            return;
        standIn = QDBusConnection::connectToBus(QString::fromStdString(session.address()), QStringLiteral("launcher"));
        standIn.registerService(QStringLiteral("org.a11y.Bus"));
        standIn.registerVirtualObject(QStringLiteral("/org/a11y/bus"), &launcher);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS")); // the desktop's own, if any
        const OwnBus& programsSession = exposed == Exposed::parts ? session : quietSession;
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QString::fromStdString(programsSession.address()));
        if (exposed == Exposed::parts) {
            // What assistive technology being on tells Qt; it finds the bus through the launcher, as on a desktop.
            environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        }
        window = X11Peer::textAndTerminal({std::string("class=") + program, std::string("focus=") + focus, "pty"},
                                          environment);
    }
    ~Desk() { QDBusConnection::disconnectFromBus(QStringLiteral("launcher")); }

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

    OwnBus session;
    OwnBus accessibility;
    OwnBus quietSession;
    AccessibilityBusLauncher launcher;
    QDBusConnection standIn{QString()};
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
        // Qt joins the accessibility bus a while after its window shows (at once for a person, not on a busy
        // machine); the paste is for a program that shows its parts.
        platform::AccessibleFocus reader(desk.session.address());
        const platform::FocusedPart shown =
            std::string(c.focus) == "terminal" ? platform::FocusedPart::terminal : platform::FocusedPart::text;
        // Looked at off the main thread, which answers for the launcher's stand-in.
        std::future<platform::FocusedPart> look;
        ASSERT_TRUE(parlane::testing::waitUntil(
            [&] {
                if (look.valid() && look.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                    look.get() == shown)
                    return true;
                if (!look.valid())
                    look = std::async(std::launch::async, [&reader, pid = pid_t(desk.window->pid())] {
                        return reader.find(pid, std::chrono::steady_clock::now() + std::chrono::seconds(5));
                    });
                return false;
            },
            "the program's parts on the accessibility bus"));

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
        if (std::string(c.focus) == "terminal") {
            desk.keyboard.pressAndRelease(kReturn);
            EXPECT_EQ(desk.window->waitFor("ran"), "ran echo dictated") << "no control character before it";
        }
    }
}

// Where the program shows nothing of its parts, or the bus does not answer, no chord a shell takes as a control
// character goes out: Geany's Shift+Insert pastes in both its parts (the text field the clipboard, the terminal the
// primary selection); Kate's pastes in its text and asks about an ambiguous shortcut in its terminal, so it gets
// Ctrl+Shift+V, which pastes in its terminal and does nothing in its text. The text stays in the selections, with a
// notice naming the keys.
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
    };
    for (const Case& c : {Case{Exposed::nothing, "geany", "terminal", "chord shift+ins", "line echo dictated"},
                          Case{Exposed::nothing, "geany", "text", "", "text echo dictated"},
                          Case{Exposed::hungBus, "geany", "terminal", "chord shift+ins", "line echo dictated"},
                          Case{Exposed::nothing, "kate", "terminal", "chord ctrl+shift+v", "line echo dictated"},
                          Case{Exposed::nothing, "kate", "text", "", nullptr}}) {
        SCOPED_TRACE(std::string(c.program) + ", " + c.focus +
                     (c.exposed == Exposed::hungBus ? ", the bus does not answer" : ""));
        Desk desk(c.exposed, c.focus, c.program);
        ASSERT_TRUE(desk.started());
        desk.clipboard.setText("old");
        const auto target = desk.front();
        ASSERT_TRUE(target);

        ASSERT_EQ(delivered(desk.delivery.deliver("echo dictated", *target, true, false)), DeliveryRoute::paste);
        desk.clock.advance(TextDelivery::kPasteDelaySeconds);
        ASSERT_TRUE(parlane::testing::waitUntil([&] { return !desk.notices.empty(); }, "the chord and its notice"));
        if (*c.chord) {
            EXPECT_EQ(desk.window->waitFor("chord"), c.chord);
        }
        if (c.arrived) {
            EXPECT_EQ(desk.window->waitFor(std::string(c.arrived).substr(0, 5)), c.arrived);
        } else {
            parlane::testing::turnMainLoopFor(std::chrono::milliseconds(300));
            EXPECT_TRUE(desk.window->waitFor("text", 0).empty()) << "the text field takes the chord as nothing";
        }
        desk.clock.advance(TextDelivery::kRestoreDelaySeconds);
        EXPECT_EQ(desk.clipboard.text(), "echo dictated") << "the text stays where the person's keys paste it from";
        EXPECT_EQ(desk.notices,
                  std::vector<std::string>{"Your text is on the clipboard \u2014 if it didn't arrive, "
                                           "press Ctrl+V (Ctrl+Shift+V in a terminal) to paste it."});
        if (std::string(c.focus) == "terminal") {
            desk.keyboard.pressAndRelease(kReturn);
            EXPECT_EQ(desk.window->waitFor("ran"), "ran echo dictated");
        }
    }
}

} // namespace
