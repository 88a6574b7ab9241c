// A real paste into windows of other processes that the workspace reads from the server and the real inspector looks
// into: the chord each gets from what it is, and whether the paste is told as done from what its program read.
#include "PasteFixture.h"

#include "dictation/TextDelivery.h"
#include "platform/async/Worker.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/files/FileOps.h"
#include "platform/files/Processes.h"
#include "platform/keys/KeyEventPoster.h"
#include "platform/log/LogCapture.h"
#include "platform/workspace/FrontWindowWatch.h"
#include "platform/workspace/WindowInspector.h"
#include "platform/workspace/Workspace.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/dictation/Delivered.h"
#include "support/platform/async/ManualClock.h"
#include "support/platform/workspace/FolderCgroups.h"
#include "support/x11/X11Peer.h"
#include "support/x11/X11TestClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace parlane;
using parlane::testing::delivered;
using parlane::testing::kPatientRead;
using parlane::testing::onX11;
using parlane::testing::X11Peer;
using parlane::testing::X11TestClient;
using platform::RunningApplication;

namespace {

// The window in front, as the workspace reads it from the server and a look inside it finds it, gets the paste chord
// of what it is: a terminal's Ctrl+Shift+V, whether its class, its instance name or its program says so; xterm's
// Shift+Insert, which pastes the primary selection; PuTTY's, gtkterm's and FQTerm's, which hold no terminal of their
// own (the line is a network or serial connection); a terminal known only by its desktop entry, whose chords were not
// tried, and a program that may hold a terminal beside its text (it holds a pseudo-terminal, or its files cannot be
// seen, as another computer's cannot) whose focused part is not known, Shift+Insert, which pastes in any of them, and
// a notice; Ctrl+V everywhere else.
TEST(TextDeliveryPaste, ThePasteChordFollowsWhatTheWindowInFrontIs)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    const std::vector<std::string> controlV{"press Control_L", "press v", "release v", "release Control_L"};
    const std::vector<std::string> controlShiftV{"press Control_L", "press Shift_L",   "press v",
                                                 "release v",       "release Shift_L", "release Control_L"};
    const std::vector<std::string> shiftInsert{"press Shift_L", "press Insert", "release Insert", "release Shift_L"};
    struct Kind {
        const char* what;
        std::vector<std::string> window; // the peer window's class, its own paste chord and what else it is
        std::vector<std::string> keys;
        bool unchecked = false;
    } kinds[] = {
        {"a terminal's class", {"Gnome-terminal", "ctrl+shift"}, controlShiftV},
        {"a terminal's class, in other letters", {"Sakura", "ctrl+shift"}, controlShiftV},
        {"a terminal's instance name", {"Unknown", "ctrl+shift", "instance=kgx"}, controlShiftV},
        {"a terminal's program, its name cut short", {"Unknown", "ctrl+shift", "program=gnome-terminal-server"},
         controlShiftV},
        // Its desktop entry names no chord, and none was tried there: the one that pastes in the most terminals.
        {"a terminal by its desktop entry", {"Termish", "shift+insert"}, shiftInsert, true},
        {"a program holding a pseudo-terminal", {"Unknown", "shift+insert", "pty"}, shiftInsert, true},
        {"an editor with a terminal inside, its focused part unknown", {"Code", "shift+insert", "pty"}, shiftInsert,
         true},
        {"a program whose terminal runs in a process it started", {"Cursor", "shift+insert", "pty=child"},
         shiftInsert, true},
        {"another computer's program", {"Unknown", "shift+insert", "pty", "machine=elsewhere.example"}, shiftInsert,
         true},
        {"xterm", {"XTerm", "shift+insert"}, shiftInsert},
        // Terminals whose line is a network or serial connection hold no pseudo-terminal: their names tell.
        {"PuTTY", {"Putty", "shift+insert", "instance=putty", "program=putty"}, shiftInsert},
        {"gtkterm", {"Gtkterm", "ctrl+shift", "instance=gtkterm", "program=gtkterm"}, controlShiftV},
        {"FQTerm", {"FQTerm", "shift+insert=clipboard", "instance=fqterm.bin", "program=fqterm.bin"}, shiftInsert},
        {"rxvt-unicode", {"URxvt", "shift+insert"}, shiftInsert},
        {"any other window", {"Gedit", "ctrl"}, controlV},
    };
    X11TestClient other;
    X11Peer windowManager("ewmh");
    ASSERT_TRUE(other.connected() && windowManager.started());
    platform::QtClipboard clipboard{kPatientRead};
    platform::X11Workspace workspace;
    platform::XTestKeyPoster keys;
    const parlane::testing::TempDir data;
    std::filesystem::create_directories(data / "applications");
    platform::writeFileAtomically(data / "applications/termish.desktop",
                                  "[Desktop Entry]\nExec=termish\nCategories=System;TerminalEmulator;\n");
    platform::DesktopWindowInspector inspector(nullptr, {data.path()});
    ASSERT_TRUE(inspector.entries().waitForReadings(1, parlane::testing::waitLimit)) << "the entries were not read";
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        X11Peer window("window", kind.window);
        ASSERT_TRUE(window.started());
        workspace.activate({pid_t(window.pid()), window.window(), ""});
        ASSERT_EQ(windowManager.waitFor("activated"), "activated " + std::to_string(window.window()));
        const auto front = workspace.frontmostApplication();
        ASSERT_TRUE(front);
        ASSERT_EQ(front->applicationId, kind.window[0]) << "the class as the server has it";

        platform::ManualClock clock;
        std::vector<std::string> notices;
        std::vector<DeliveryOutcome> outcomes;
        platform::LogCapture log;
        TextDelivery delivery(
            {clipboard, keys, workspace, {}, [&](const std::string& text) { notices.push_back(text); }, &inspector},
            clock);
        const DeliveryRoute route =
            delivered(delivery.deliver("dictated text", front, true, false,
                                       [&](DeliveryOutcome told) { outcomes.push_back(told); }));
        clock.advance(TextDelivery::kPasteDelaySeconds);
        EXPECT_EQ(route, DeliveryRoute::paste);
        EXPECT_EQ(window.waitFor("paste"), "paste dictated text") << [&] {
            std::string said = "told " + std::to_string(outcomes.size()) + " outcomes; logged:";
            for (const auto& record : log.records())
                said += "\n  " + record.message;
            return said;
        }();
        // The peer reads the selection at the chord's press and takes the releases after.
        ASSERT_FALSE(window.waitFor(kind.keys.back()).empty());
        EXPECT_EQ(window.keyLines(), kind.keys);
        // The delivery's own activation: read now, so that the next window's wait is for the next window's (a
        // window of the next peer may even have this one's id).
        EXPECT_EQ(windowManager.waitFor("activated"), "activated " + std::to_string(window.window()));
        clock.advance(TextDelivery::kRestoreDelaySeconds);
        // Told once the pause has shown that the window's program read the text.
        if (kind.unchecked) {
            EXPECT_EQ(notices, std::vector<std::string>{TextDelivery::pastedUnchecked(
                                   platform::choosePaste(front->facts, {}).paste)});
        } else {
            EXPECT_TRUE(notices.empty());
        }
        EXPECT_EQ(outcomes, std::vector<DeliveryOutcome>{DeliveryOutcome::pasted});
        if (kind.keys == controlV) {
            // What the table could learn from, should the window be a terminal after all.
            bool said = false;
            for (const auto& record : log.records())
                said = said || (record.level == platform::LogLevel::debug &&
                                record.message.starts_with("pasting with Ctrl+V into a window of class \"" +
                                                           kind.window[0] + "\", instance \"parlane-peer\""));
            EXPECT_TRUE(said);
        }
    }
}

// Pastes into peer windows that the real inspector looks into, under a stand-in window manager.
struct LookedIntoPaste {
    // `cgroups`: where the inspector reads the programs' cgroups.
    explicit LookedIntoPaste(platform::InspectorOptions options = {})
        : inspector(nullptr, {data.path()}, std::move(options))
    {
    }

    // Whether the window manager runs and the (empty) desktop entries were read.
    bool ready()
    {
        return windowManager.started() && inspector.entries().waitForReadings(1, parlane::testing::waitLimit);
    }

    // Brings `window` to the front: the application in front then.
    std::optional<RunningApplication> activate(X11Peer& window)
    {
        workspace.activate({pid_t(window.pid()), window.window(), ""});
        if (windowManager.waitFor("activated") != "activated " + std::to_string(window.window()))
            return std::nullopt;
        return workspace.frontmostApplication();
    }

    // Delivers "dictated text" into `front`, `window`'s application, which pastes it at Shift+Insert: the notices.
    std::vector<std::string> paste(const RunningApplication& front, X11Peer& window)
    {
        platform::ManualClock clock;
        std::vector<std::string> notices;
        TextDelivery delivery(
            {clipboard, keys, workspace, {}, [&](const std::string& text) { notices.push_back(text); }, &inspector},
            clock);
        const DeliveryRoute route = delivered(delivery.deliver("dictated text", front, true, false, {}));
        clock.advance(TextDelivery::kPasteDelaySeconds);
        EXPECT_EQ(route, DeliveryRoute::paste);
        EXPECT_EQ(window.waitFor("paste"), "paste dictated text");
        EXPECT_FALSE(window.waitFor("release Shift_L").empty());
        EXPECT_EQ(windowManager.waitFor("activated"), "activated " + std::to_string(window.window()));
        clock.advance(TextDelivery::kRestoreDelaySeconds);
        return notices;
    }

    // What the delivery of "dictated text" into `front`, `window`'s application, told (its notices and outcomes)
    // where the window pastes at Ctrl+V (its last key line `chordEnd`), which it reads the clipboard at when `reads`;
    // "old" on the clipboard before. `beforeChord` runs once the text is on the clipboard, before the chord goes;
    // `afterChord` once the window has had the chord, before the pause after it ends.
    struct Told {
        std::vector<std::string> notices;
        std::vector<DeliveryOutcome> outcomes;
        std::vector<std::string> withdrawn;
    };
    // `afterPause` runs once the pause after the chord has shown what was read, as the person follows a notice.
    Told pasteWithControlV(const RunningApplication& front, X11Peer& window, bool reads,
                           const std::function<void()>& beforeChord = {}, const std::function<void()>& afterChord = {},
                           const std::string& chordEnd = "release Control_L", const std::function<void()>& afterPause = {})
    {
        clipboard.setText("old");
        platform::ManualClock clock;
        Told told;
        TextDelivery delivery({clipboard, keys, workspace, {},
                               [&](const std::string& text) { told.notices.push_back(text); }, &inspector,
                               [&](const std::string& text) { told.withdrawn.push_back(text); }},
                              clock);
        EXPECT_EQ(delivered(delivery.deliver("dictated text", front, true, false,
                                             [&](DeliveryOutcome outcome) { told.outcomes.push_back(outcome); })),
                  DeliveryRoute::paste);
        if (beforeChord)
            beforeChord();
        clock.advance(TextDelivery::kPasteDelaySeconds);
        if (reads) {
            EXPECT_EQ(window.waitFor("paste"), "paste dictated text");
        }
        EXPECT_FALSE(window.waitFor(chordEnd).empty());
        EXPECT_EQ(windowManager.waitFor("activated"), "activated " + std::to_string(window.window()));
        if (afterChord)
            afterChord();
        clock.advance(TextDelivery::kRestoreDelaySeconds);
        // A program that read none of it may still read it a while after the pause.
        EXPECT_TRUE(parlane::testing::waitUntil([&] { return !told.outcomes.empty() || !told.notices.empty(); },
                                                "the outcome or the notice"));
        if (afterPause)
            afterPause();
        clock.advance(TextDelivery::kLateReadSeconds);
        EXPECT_TRUE(parlane::testing::waitUntil([&] { return !told.outcomes.empty(); }, "the outcome"));
        return told;
    }

    X11Peer windowManager{"ewmh"};
    platform::QtClipboard clipboard{kPatientRead};
    platform::X11Workspace workspace;
    platform::XTestKeyPoster keys;
    const parlane::testing::TempDir data;
    const bool made = std::filesystem::create_directories(data / "applications");
    platform::DesktopWindowInspector inspector;
};

const std::vector<std::string> kShiftInsert{"press Shift_L", "press Insert", "release Insert", "release Shift_L"};

// A program whose terminal ran in a process it started, that process since ended (its host between two lives): what
// its family holds now does not make it no terminal, and the paste stays on the road for a part not known, told.
TEST(TextDeliveryPaste, AProgramWhoseTerminalsHostEndedIsStillPastedIntoAsOneThatMayHoldATerminal)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    LookedIntoPaste paste;
    ASSERT_TRUE(paste.ready());
    X11Peer window("window", {"Cursor", "shift+insert", "pty=child"});
    ASSERT_TRUE(window.started());
    const auto front = paste.activate(window);
    ASSERT_TRUE(front);
    const platform::WindowPaste either = platform::choosePaste(front->facts, {}).paste;
    for (const bool hostEnded : {false, true}) {
        SCOPED_TRACE(hostEnded ? "its host ended" : "its host running");
        if (hostEnded) {
            ASSERT_EQ(window.ask("end-terminal-host", "ended"), "ended");
        }
        const std::vector<std::string> notices = paste.paste(*front, window);
        std::vector<std::string> expected = kShiftInsert;
        if (hostEnded)
            expected.insert(expected.begin(), kShiftInsert.begin(), kShiftInsert.end());
        EXPECT_EQ(window.keyLines(), expected) << "no Ctrl+V, which a shell takes as a control character";
        EXPECT_EQ(notices, std::vector<std::string>{TextDelivery::pastedUnchecked(either)});
    }
}

// A program whose terminal ran in a process it started, seen when its window came to the front, that process ended
// since: the first paste into it already takes the road for a part not known, told, as a later one would.
TEST(TextDeliveryPaste, AProgramWhoseTerminalsHostWasSeenWhenItCameToTheFrontIsKnownAtTheFirstPaste)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    LookedIntoPaste paste;
    ASSERT_TRUE(paste.ready());
    std::vector<RunningApplication> cameToFront;
    const platform::FrontWindowWatch watch(paste.workspace, [&](const RunningApplication& app) {
        cameToFront.push_back(app);
        paste.inspector.learn(app);
    });
    ASSERT_TRUE(watch.watching());
    X11Peer window("window", {"Mystery", "shift+insert", "pty=child"});
    ASSERT_TRUE(window.started());
    const auto front = paste.activate(window);
    ASSERT_TRUE(front);
    ASSERT_TRUE(parlane::testing::waitUntil(
        [&] { return !cameToFront.empty() && cameToFront.back().window == window.window(); },
        "the window to be seen coming to the front"));
    EXPECT_EQ(cameToFront.back().processIdentifier, window.pid());
    ASSERT_TRUE(parlane::testing::waitUntil([] { return platform::workersIdle(); }, "the look at its family"));
    ASSERT_EQ(window.ask("end-terminal-host", "ended"), "ended");

    const std::vector<std::string> notices = paste.paste(*front, window);
    EXPECT_EQ(window.keyLines(), kShiftInsert) << "no Ctrl+V, which a shell takes as a control character";
    EXPECT_EQ(notices,
              std::vector<std::string>{TextDelivery::pastedUnchecked(platform::choosePaste(front->facts, {}).paste)});
}

// Whether a paste is told as done follows what the window's program did in the pause after the chord: one that read
// the text (at the chord, late in the pause, through a second connection of its process, or through another process
// of its executable) has it, and the clipboard comes back; one that read none of it (its Ctrl+V does something else,
// or nothing) is not told as pasted: the text stays, and the person is told which keys paste it.
// Who else read the text counts as the window's program only where it is that program: a process the program started
// whenever it read, unless it runs in a terminal of the program's (it is the person's then); another process of its
// executable only for a Windows program under Wine (whose prefix's explorer.exe reads for it at its paste), only for
// what it read after the chord; GNUstep's pasteboard server (gpbs) only for a GNUstep program, whose reads it makes
// (the Alt+V the notice names, after the pause). Elsewhere such a process reads for itself, whenever its turn comes: a second
// instance, Orca (which runs in Python's interpreter as many programs do), a poller, a Java program's listener. A window
// of another computer (ssh -X), whose process the X server cannot name, is judged by its X client alone, whatever
// process it names (its paste is unchecked: the text stays either way).
TEST(TextDeliveryPaste, APasteIsToldAsDoneOnlyWhereTheWindowsProgramReadTheText)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    enum class Other { none, instanceBefore, instanceAfter, serverAfterPause, childBefore, programInItsTerminalBefore };
    const struct {
        const char* what;
        std::vector<std::string> window;
        bool reads; // the window's own process, at its chord
        Other other;
        bool pasted;
        std::string chordEnd = "release Control_L";
    } cases[] = {
        {"it reads at the chord", {"Mystery", "ctrl"}, true, Other::none, true},
        {"it reads late in the pause", {"Mystery", "ctrl", "read-late"}, true, Other::none, true},
        {"it reads through a second connection of its process", {"Mystery", "ctrl", "read-elsewhere"}, true,
         Other::none, true},
        {"a Windows program whose prefix's explorer.exe reads for it", {"notepad.exe", "ctrl", "read-aside"}, true,
         Other::none, true},
        {"it never reads", {"Viewer", "none"}, false, Other::none, false},
        {"it never reads; another program of its executable reads the text as it is set", {"Viewer", "none"}, false,
         Other::instanceBefore, false},
        {"it never reads; another program of its executable reads the text after the chord", {"Viewer", "none"}, false,
         Other::instanceAfter, false},
        {"a GNUstep program, whose Ctrl+V does nothing; its pasteboard server reads the text at the notice's Alt+V",
         {"GNUstep", "none", "instance=TextEdit"}, false, Other::serverAfterPause, true},
        {"it never reads; GNUstep's pasteboard server reads the text after the pause", {"Viewer", "none"}, false,
         Other::serverAfterPause, false},
        {"it never reads; a process it started reads the text as it is set", {"Viewer", "none"}, false,
         Other::childBefore, true},
        {"it never reads; a program started in its terminal reads the text as it is set", {"Viewer", "none"}, false,
         Other::programInItsTerminalBefore, false},
        {"another computer's window, whose named process reads on a second connection",
         {"Unknown", "shift+insert=clipboard", "machine=elsewhere.example", "read-elsewhere"}, true, Other::none,
         false, "release Shift_L"},
    };
    LookedIntoPaste paste;
    ASSERT_TRUE(paste.ready());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A program of its own each time: one seen reading our texts unasked before counts for none after.
        X11Peer reader("reader");
        ASSERT_TRUE(reader.started());
        const auto readByAnother = [&reader] { EXPECT_EQ(reader.ask("read", "read"), "read dictated text"); };
        const parlane::testing::TempDir folder;
        const auto server = X11Peer::ofAnotherProgram("reader", folder.path(), "gpbs");
        ASSERT_TRUE(server->started());
        X11Peer window("window", c.window);
        ASSERT_TRUE(window.started());
        const auto front = paste.activate(window);
        ASSERT_TRUE(front);
        std::function<void()> beforeChord, afterChord, afterPause;
        if (c.other == Other::instanceBefore)
            beforeChord = readByAnother;
        if (c.other == Other::instanceAfter)
            afterChord = readByAnother;
        if (c.other == Other::serverAfterPause)
            afterPause = [&server] { EXPECT_EQ(server->ask("read", "read"), "read dictated text"); };
        if (c.other == Other::childBefore || c.other == Other::programInItsTerminalBefore)
            beforeChord = [&window, inTerminal = c.other == Other::programInItsTerminalBefore] {
                window.send(inTerminal ? "read-aside-in-terminal" : "read-aside");
                EXPECT_EQ(window.waitFor("paste"), "paste dictated text");
                EXPECT_EQ(window.waitFor("read aside"), "read aside");
            };
        // The person's own selection, which our claim of the primary selection for the notice takes over between the
        // chord and the read that follows the notice.
        std::unique_ptr<X11Peer> selected;
        if (c.other == Other::serverAfterPause) {
            selected = std::make_unique<X11Peer>("primary-text");
            ASSERT_TRUE(selected->started());
        }
        const auto [notices, outcomes, withdrawn] =
            paste.pasteWithControlV(*front, window, c.reads, beforeChord, afterChord, c.chordEnd, afterPause);
        const platform::WindowPaste chosen = platform::choosePaste(front->facts, {}).paste;
        const bool unchecked = c.chordEnd != "release Control_L";
        if (c.pasted) {
            EXPECT_EQ(outcomes, std::vector<DeliveryOutcome>{DeliveryOutcome::pasted});
            EXPECT_EQ(notices, withdrawn) << "no notice left standing";
            EXPECT_TRUE(parlane::testing::waitUntil([&] { return paste.clipboard.text() == "old"; }, "given back"));
        } else {
            EXPECT_EQ(outcomes, std::vector<DeliveryOutcome>{DeliveryOutcome::onClipboard});
            EXPECT_EQ(notices, std::vector{TextDelivery::pastedOtherwise(
                                   front->facts, unchecked ? chosen.chord : platform::PasteChord::controlV)});
            EXPECT_EQ(paste.clipboard.text(), "dictated text") << "kept for the person's own keys";
            EXPECT_EQ(paste.clipboard.primarySelection()->text(), "dictated text");
        }
    }
}

// The parent of process `pid`, as /proc tells; 0 where it cannot be read.
pid_t parentOf(pid_t pid)
{
    const auto stat = platform::statOf(pid);
    return stat ? stat->parent : 0;
}

// A program started from a terminal's shell shares the cgroup a desktop made for the terminal (as GNOME and Plasma
// start programs), not its terminal: it gets Ctrl+V, told as pasted, and the clipboard's text comes back after.
TEST(TextDeliveryPaste, AProgramStartedFromATerminalsShellIsPastedIntoAsOneThatHoldsNoTerminal)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    const parlane::testing::FolderCgroups cgroups;
    const std::filesystem::path scope = cgroups.make("user.slice/app-terminal-1.scope");
    LookedIntoPaste paste({.cgroups = cgroups.tree()});
    ASSERT_TRUE(paste.ready());
    X11Peer window("window", {"Mystery", "ctrl", "from-terminal"});
    ASSERT_TRUE(window.started());
    const auto front = paste.activate(window);
    ASSERT_TRUE(front);
    const pid_t shell = parentOf(front->processIdentifier);
    const pid_t terminal = parentOf(shell);
    ASSERT_EQ(terminal, window.pid()) << "the window's process was started by the terminal's shell";
    for (const pid_t each : {terminal, shell, front->processIdentifier})
        ASSERT_TRUE(parlane::testing::FolderCgroups::join(scope, each));
    const auto [notices, outcomes, withdrawn] = paste.pasteWithControlV(*front, window, true);
    EXPECT_EQ(window.keyLines(),
              (std::vector<std::string>{"press Control_L", "press v", "release v", "release Control_L"}));
    EXPECT_EQ(outcomes, std::vector<DeliveryOutcome>{DeliveryOutcome::pasted});
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(paste.clipboard.text(), "old") << "given back";
}

// A watch that has the inspector learn each program whose window comes to the front, for as long as it stays there.
struct LearningWatch {
    explicit LearningWatch(LookedIntoPaste& paste)
        : watch(paste.workspace, [this, &paste](const RunningApplication& app) {
              paste.inspector.learn(app,
                                    [&paste, window = app.window] { return paste.workspace.activeWindow() == window; });
              ++looked;
          })
    {
    }

    int looked = 0;
    const platform::FrontWindowWatch watch;
};

// Ends the terminal's host of `window` (a peer that pastes at Shift+Insert) and pastes into it: the paste takes the
// road for a part not known, told, rather than Ctrl+V.
void expectAPasteOnTheUnsureRoadOnceTheHostEnded(LookedIntoPaste& paste, const RunningApplication& front,
                                                 X11Peer& window)
{
    ASSERT_EQ(window.ask("end-terminal-host", "ended"), "ended");
    const std::vector<std::string> notices = paste.paste(front, window);
    EXPECT_EQ(window.keyLines(), kShiftInsert) << "no Ctrl+V, which a shell takes as a control character";
    EXPECT_EQ(notices,
              std::vector<std::string>{TextDelivery::pastedUnchecked(platform::choosePaste(front.facts, {}).paste)});
}

// A window in front whose terminal's host opens its terminal after the look at the window's coming to the front: the
// program is looked at again, so the host's end afterwards (a restart) is known at the first paste, which takes the
// road for a part not known rather than Ctrl+V. Looked at again once a host that had just started (its look knew
// nothing) has settled; and when the terminal opens, however long after its host started and every look before (a
// host restarted under the window, slow to open).
TEST(TextDeliveryPaste, ATerminalOpenedUnderAWindowInFrontIsKnownAtTheFirstPasteAfterItsHostEnded)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    const struct {
        const char* what;
        // How long a process has to be running to count as settled.
        std::chrono::milliseconds settled;
    } cases[] = {
        // Far longer than the window takes to come to the front, however busy the machine.
        {"opened before its host settled", std::chrono::seconds(2)},
        {"opened after its host settled", std::chrono::milliseconds(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LookedIntoPaste paste({.settled = c.settled});
        ASSERT_TRUE(paste.ready());
        const LearningWatch learning(paste);
        ASSERT_TRUE(learning.watch.watching());
        // Its terminal's host starts with it, and opens its terminal only when told.
        X11Peer window("window", {"Mystery", "shift+insert", "pty=child-late"});
        ASSERT_TRUE(window.started());
        const auto front = paste.activate(window);
        ASSERT_TRUE(front);
        ASSERT_TRUE(parlane::testing::waitUntil([&] { return learning.looked > 0 && platform::workersIdle(); },
                                                "the look at its family as it came to the front"));
        const int before = learning.looked;
        ASSERT_EQ(window.ask("open-terminal", "opened"), "opened");
        EXPECT_TRUE(parlane::testing::waitUntil(
            [&] { return !paste.inspector.learning() && (c.settled.count() > 0 || learning.looked > before); },
            "the look again once its family has settled, or its terminal opened"));
        expectAPasteOnTheUnsureRoadOnceTheHostEnded(paste, *front, window);
    }
}

// xterm pastes only the primary selection: the text is offered there too, and the selection's previous text, another
// program's, comes back with the clipboard's.
TEST(TextDeliveryPaste, XtermGetsTheTextAsThePrimarySelectionAndThatSelectionsTextBack)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    platform::QtClipboard clipboard{kPatientRead};
    clipboard.setText("old");
    X11TestClient other;
    X11Peer selected("primary-text");
    X11Peer xterm("window", {"XTerm", "shift+insert", "instance=xterm"});
    X11Peer reader("reader");
    ASSERT_TRUE(other.connected() && selected.started() && xterm.started() && reader.started());
    platform::ManualClock clock;
    platform::X11Workspace workspace;
    platform::XTestKeyPoster keys;
    platform::FakeWindowInspector inspector;
    TextDelivery delivery({clipboard, keys, workspace, {}, {}, &inspector}, clock);
    const RunningApplication target{
        pid_t(xterm.pid()), xterm.window(), "XTerm", {.windowClass = "XTerm", .instance = "xterm"}};

    ASSERT_EQ(delivered(delivery.deliver("dictated text \u20ac", target, true, false)), DeliveryRoute::paste);
    EXPECT_EQ(selected.waitFor("lost"), "lost");
    clock.advance(TextDelivery::kPasteDelaySeconds);
    EXPECT_EQ(xterm.waitFor("paste"), "paste dictated text \u20ac");
    clock.advance(TextDelivery::kRestoreDelaySeconds);
    EXPECT_EQ(reader.ask("read-primary", "read"), "read peer selection") << "the selection's own text is back";
    EXPECT_EQ(reader.ask("read", "read"), "read old");
}

} // namespace
