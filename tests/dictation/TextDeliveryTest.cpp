/*
 * Drives TextDelivery through its routes with a manual clock and recording clipboard, key,
 * workspace and window-inspector fakes from the fixture. Each test checks what a deliver call
 * leaves on the clipboard and the primary selection, which chords go out, which notices and alerts
 * appear, and which single outcome is reported. Tests call deliver, then move time with
 * clock.advance by the paste delay, the restore delay and the late-read window, changing the fakes
 * in between. The order of those advances and changes is what they pin down. Quit cases build
 * their own TextDelivery on a TaskScope and close it from a spawned task, draining the main queue
 * so the close can run.
 */
#include "TextDeliveryFixture.h"

#include "dictation/Permissions.h"
#include "dictation/TextDelivery.h"

#include "platform/async/MainThread.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/TaskScope.h"
#include "support/platform/async/ManualClock.h"
#include "platform/clipboard/Clipboard.h"
#include "support/platform/clipboard/FakeClipboard.h"
#include "platform/keys/KeyEventPoster.h"
#include "support/platform/keys/FakeKeyPoster.h"
#include "platform/log/LogCapture.h"
#include "platform/workspace/Workspace.h"
#include "support/platform/workspace/FakeWindowInspector.h"
#include "support/platform/workspace/FakeWorkspace.h"
#include "support/dictation/Delivered.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace parlane;
using parlane::testing::delivered;
using parlane::testing::kEditor;
using parlane::testing::TextDeliveryTest;
using platform::RunningApplication;

namespace {

// Three ways past the paste must all copy the trimmed text and return copyOnly: no target at all,
// a target that is this very process, and autoPaste switched off. The input "  hi\n" shows leading
// and trailing whitespace is stripped before the copy, leaving "hi".
TEST_F(TextDeliveryTest, CopyOnlyRoutes)
{
    clipboard.setText("old");
    // A target whose process id is getpid() is this process itself, so pasting into it would send
    // the chord to ourselves.
    const RunningApplication self{::getpid(), 0x200, "Parlane"};
    struct Case {
        const char* what;
        std::optional<RunningApplication> target;
        bool autoPaste;
    };
    for (const Case& c : {Case{"no target", std::nullopt, true}, Case{"this process", self, true},
                          Case{"autoPaste off", kEditor, false}}) {
        // The fourth argument is false, yet on this route the text still stays, as the checks
        // after the second passes show.
        EXPECT_EQ(delivered(delivery.deliver("  hi\n", c.target, c.autoPaste, false)), DeliveryRoute::copyOnly)
            << c.what;
        EXPECT_EQ(clipboard.text(), "hi") << c.what;
    }
    // One second is past every paste and restore delay, so a step scheduled by mistake would have
    // run before the checks below. Draining the main queue runs anything posted there.
    clock.advance(1.0);
    platform::drainMainQueue();
    EXPECT_TRUE(keys.posted.empty());
    EXPECT_EQ(workspace.activations, 0);
    EXPECT_EQ(alerts, 0);
    EXPECT_EQ(clipboard.text(), "hi");
}

// Whitespace-only text trims to nothing: the route still reads copyOnly, but the clipboard keeps
// "old" and no key or activation happens.
TEST_F(TextDeliveryTest, BlankTextChangesNothing)
{
    clipboard.setText("old");
    EXPECT_EQ(delivered(delivery.deliver(" \n\t ", kEditor, true, false)), DeliveryRoute::copyOnly);
    clock.advance(1.0);
    EXPECT_EQ(clipboard.text(), "old");
    EXPECT_TRUE(keys.posted.empty());
    EXPECT_EQ(workspace.activations, 0);
}

// Without trust for posting keys, each delivery reports needsAccessibility and still copies its
// text. Two calls give one alert, so the alert is held back after its first showing for the life
// of the delivery object.
TEST_F(TextDeliveryTest, WithoutTrustTheTextStaysAndTheAlertShowsOncePerRun)
{
    keys.trusted = false;
    EXPECT_EQ(delivered(delivery.deliver("first", kEditor, true, false)), DeliveryRoute::needsAccessibility);
    platform::drainMainQueue();
    EXPECT_EQ(delivered(delivery.deliver("second", kEditor, true, true)), DeliveryRoute::needsAccessibility);
    platform::drainMainQueue();
    // The second text replaced the first, so an untrusted delivery still claims the clipboard each
    // time.
    EXPECT_EQ(clipboard.text(), "second");
    EXPECT_EQ(alerts, 1);
    EXPECT_TRUE(keys.posted.empty());
    EXPECT_EQ(workspace.activations, 0);
}

// Traces the timing of a plain paste: the window is raised and the text copied at once, the chord
// goes at 0.15 s, and the previous text comes back 0.5 s after the chord.
TEST_F(TextDeliveryTest, PasteThenPutThePreviousTextBack)
{
    clipboard.setText("old");
    EXPECT_EQ(delivered(delivery.deliver("new", kEditor, true, false)), DeliveryRoute::paste);
    EXPECT_EQ(workspace.activations, 1);
    EXPECT_EQ(workspace.front, kEditor);
    EXPECT_EQ(clipboard.text(), "new");
    // 0.149 s is one millisecond short of the paste delay, so no key yet; the next 0.001 s crosses
    // 0.15 s and both halves of the chord go out.
    clock.advance(0.149);
    EXPECT_TRUE(keys.posted.empty());
    clock.advance(0.001);
    EXPECT_EQ(keys.posted, (std::vector<std::string>{"paste down", "paste up"})) << "at 0.15 s";
    // 0.15 + 0.499 = 0.649 s still shows the pasted text; one more millisecond reaches 0.65 s,
    // where the old text is put back.
    clock.advance(0.499);
    EXPECT_EQ(clipboard.text(), "new");
    clock.advance(0.001);
    EXPECT_EQ(clipboard.text(), "old") << "at 0.65 s";
}

// A quit lets the previous text come back: at once where the target has taken the pasted text already, else at the
// end of the pause, which the target may still need for its paste.
TEST_F(TextDeliveryTest, AQuitGivesThePreviousTextBackOnceTheTargetHasTakenThePaste)
{
    // When the editor's window appears among the clipboard's readers, relative to the quit: before
    // it, after it, or not at all.
    enum class Taken { beforeTheQuit, afterTheQuit, never };
    struct Case {
        const char* what;
        bool quitBeforeTheChord;
        Taken taken;
    };
    const Case cases[] = {
        {"taken, then the quit", false, Taken::beforeTheQuit},
        {"the quit, then taken", false, Taken::afterTheQuit},
        {"the quit before the chord, taken after it", true, Taken::afterTheQuit},
        {"never taken", false, Taken::never},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh scope for each case, handed to the delivery as its third argument, so closing it
        // waits only on this case's pending steps.
        platform::TaskScope tasks;
        // The services are the fixture's clipboard, keys and workspace, two slots left default,
        // and the window inspector.
        TextDelivery quitting{{clipboard, keys, workspace, {}, {}, &inspector}, clock, &tasks};
        clipboard.setText("old");
        // Readers and posted keys build up on the fixture's fakes across cases, so they are
        // emptied before each delivery.
        clipboard.readers.clear();
        keys.posted.clear();
        EXPECT_EQ(delivered(quitting.deliver("new", kEditor, true, false)), DeliveryRoute::paste);
        std::optional<platform::TaskHandle<void>> closing;
        // The quit runs tasks.close() in a spawned task and drains the main queue; closing keeps
        // the handle so later checks can ask whether the close has finished.
        const auto quit = [&] {
            closing = platform::spawn([&tasks](std::stop_token) { return tasks.close(); });
            platform::drainMainQueue();
        };
        // Quitting before the chord must not stop the paste: the assert after the paste delay
        // still expects both halves of the chord.
        if (c.quitBeforeTheChord)
            quit();
        clock.advance(TextDelivery::kPasteDelaySeconds);
        platform::drainMainQueue();
        ASSERT_EQ(keys.posted, (std::vector<std::string>{"paste down", "paste up"}));
        if (c.taken == Taken::beforeTheQuit)
            clipboard.readers.push_back(kEditor.window);
        // Cases that quit before the chord already hold a handle and are not quit a second time.
        if (!closing)
            quit();
        // The close is already done only where the target had read the text before the quit;
        // otherwise it is still held by the pause after the chord.
        EXPECT_EQ(closing->isFinished(), c.taken == Taken::beforeTheQuit);
        // A read that comes during the quit is noticed within kQuitLookSeconds and lets the close
        // end early, well before the restore delay would.
        if (c.taken == Taken::afterTheQuit) {
            clipboard.readers.push_back(kEditor.window);
            clock.advance(TextDelivery::kQuitLookSeconds);
            platform::drainMainQueue();
            EXPECT_TRUE(closing->isFinished()) << "the quit ends as soon as the target has read the text";
        }
        // While the pause still holds, an unread paste leaves "new" in place; a read one has
        // already given "old" back.
        EXPECT_EQ(clipboard.text(), c.taken == Taken::never ? "new" : "old");
        // After the full restore delay every case has given back "old" and the close has finished,
        // even where the target never read.
        clock.advance(TextDelivery::kRestoreDelaySeconds);
        platform::drainMainQueue();
        EXPECT_TRUE(closing->isFinished());
        EXPECT_EQ(clipboard.text(), "old");
    }
}

// The user's copy at 0.3 s, between the chord at 0.15 s and the restore at 0.65 s, must survive
// the restore.
TEST_F(TextDeliveryTest, WhatTheUserCopiedMeanwhileIsLeftAlone)
{
    clipboard.setText("old");
    delivered(delivery.deliver("new", kEditor, true, false));
    clock.advance(0.3);
    clipboard.setText("copied by the user");
    clock.advance(1.0);
    EXPECT_EQ(clipboard.text(), "copied by the user");
}

TEST_F(TextDeliveryTest, KeepOnClipboardAndImagesBefore)
{
    // An image-only clipboard has no text to give back, so after the paste the delivered text
    // stays and the image is gone.
    clipboard.setImage();
    delivered(delivery.deliver("new", kEditor, true, false));
    clock.advance(1.0);
    EXPECT_EQ(clipboard.text(), "new") << "only an image before: no text to give back, the delivered one stays";
    EXPECT_FALSE(clipboard.hasImage());

    clipboard.setText("old");
    // keepOnClipboard is true here: the chord still goes out, which with the first delivery's two
    // events makes four, and no restore follows.
    delivered(delivery.deliver("kept", kEditor, true, true));
    clock.advance(1.0);
    EXPECT_EQ(keys.posted.size(), 4u);
    EXPECT_EQ(clipboard.text(), "kept");

    // An empty clipboard before the delivery also leaves nothing to restore, so the delivered text
    // stays.
    clipboard.clear();
    delivered(delivery.deliver("into nothing", kEditor, true, false));
    clock.advance(1.0);
    EXPECT_EQ(clipboard.text(), "into nothing") << "nothing before";
}

// With refusesClaims the clipboard keeps its previous owner's text. The delivery falls back to
// copyOnly without raising the window or posting keys, so another program's text is never pasted,
// and the log gives the reason.
TEST_F(TextDeliveryTest, AClipboardThatDidNotTakeTheTextIsNotPasted)
{
    platform::LogCapture log;
    clipboard.setText("a password copied elsewhere");
    clipboard.refusesClaims = true;
    EXPECT_EQ(delivered(delivery.deliver("new", kEditor, true, false)), DeliveryRoute::copyOnly);
    clock.advance(1.0);
    EXPECT_TRUE(keys.posted.empty());
    EXPECT_EQ(workspace.activations, 0);
    EXPECT_EQ(clipboard.text(), "a password copied elsewhere");
    EXPECT_TRUE(log.contains("the clipboard did not take the text; nothing is pasted"));
}

// At 0.1 s, before the chord at 0.15 s, another program's copy replaces ours. The chord is
// withheld, that copy is left, and the log names the reason.
TEST_F(TextDeliveryTest, ACopyMadeElsewhereBeforeThePasteChordIsNotPasted)
{
    platform::LogCapture log;
    clipboard.setText("old");
    EXPECT_EQ(delivered(delivery.deliver("new", kEditor, true, false)), DeliveryRoute::paste);
    clock.advance(0.1);
    clipboard.setText("a password copied elsewhere");
    clock.advance(1.0);
    EXPECT_TRUE(keys.posted.empty());
    EXPECT_EQ(clipboard.text(), "a password copied elsewhere");
    EXPECT_TRUE(log.contains("another program took the clipboard before the paste; nothing is pasted"));
}

// With takesOverEveryCopy, another owner takes each copy over, so holds("new") is false right
// after the delivery.
TEST_F(TextDeliveryTest, AClipboardManagerThatTakesOverTheTextStillGetsItPastedAndTheOldTextBack)
{
    clipboard.setText("old");
    clipboard.takesOverEveryCopy = true;
    std::vector<DeliveryOutcome> outcomes;
    const auto outcome = [&](DeliveryOutcome told) { outcomes.push_back(told); };
    EXPECT_EQ(delivered(delivery.deliver("new", kEditor, true, false, outcome)), DeliveryRoute::paste);
    // The text that can be read back is still ours, so the chord goes out at the paste delay and
    // the outcome counts as pasted.
    EXPECT_FALSE(clipboard.holds("new"));
    clock.advance(TextDelivery::kPasteDelaySeconds);
    EXPECT_EQ(keys.posted, (std::vector<std::string>{"paste down", "paste up"})) << "its copy is our text";
    clock.advance(TextDelivery::kRestoreDelaySeconds);
    // Exactly one outcome is reported, and the previous text returns at the end of the restore
    // delay.
    EXPECT_EQ(outcomes, std::vector<DeliveryOutcome>{DeliveryOutcome::pasted});
    EXPECT_EQ(clipboard.text(), "old");
}

// An old program that asks for the text only in a form that cannot hold it (Latin-1) pastes nothing: the text stays
// in the selections, not given back, and the person is told. A program that then read it in another form has it.
TEST_F(TextDeliveryTest, ATargetRefusedTheTextInTheOnlyFormItAskedForKeepsItOnTheClipboardAndIsTold)
{
    // A target whose class and instance decide that its chord pastes the primary selection, used
    // in the third case.
    const RunningApplication xterm{4444, 0x600003, "XTerm", {.windowClass = "XTerm", .instance = "xterm"}};
    const RunningApplication other{4545, 0x600004, "Other"};
    // primary is the clipboard fake's own primary selection, so refusals and reads can be recorded
    // on it as on the clipboard.
    platform::FakeClipboard& primary = *clipboard.primarySelection();
    // The expected notice is the class's constant for a refused text, so the test follows its
    // wording.
    const std::string refused(TextDelivery::kRefusedByTarget);
    struct Case {
        const char* what;
        const RunningApplication& target;
        bool keepOnClipboard;
        platform::FakeClipboard& askedOf;
        unsigned long refusedTo;
        bool readAfter;
        DeliveryOutcome outcome;
        std::string clipboardAfter, primaryAfter;
    };
    // Only a refusal by the target's own window, on the selection its chord pastes, with no read
    // in another form, leaves the text on the clipboard and tells the person. A read after the
    // refusal, or a refusal by another window, ends as pasted with "old" given back.
    const Case cases[] = {
        {"refused", kEditor, false, clipboard, kEditor.window, false, DeliveryOutcome::onClipboard, "new", "selected"},
        {"refused, kept on the clipboard anyway", kEditor, true, clipboard, kEditor.window, false,
         DeliveryOutcome::onClipboard, "new", "selected"},
        {"refused the primary selection its chord pastes", xterm, false, primary, xterm.window, false,
         DeliveryOutcome::onClipboard, "new", "new"},
        {"refused, then read in another form", kEditor, false, clipboard, kEditor.window, true,
         DeliveryOutcome::pasted, "old", "selected"},
        {"another program refused", kEditor, false, clipboard, other.window, false, DeliveryOutcome::pasted, "old",
         "selected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Expectations show the clipboard then holds "old" and the primary selection "selected";
        // readers and refusals are cleared after it, since they outlive each case.
        startWithSelections();
        clipboard.readers.clear();
        clipboard.refused.clear();
        primary.readers.clear();
        primary.refused.clear();
        std::vector<DeliveryOutcome> outcomes;
        EXPECT_EQ(delivered(delivery.deliver("new", c.target, true, c.keepOnClipboard,
                                             [&](DeliveryOutcome told) { outcomes.push_back(told); })),
                  DeliveryRoute::paste);
        clock.advance(TextDelivery::kPasteDelaySeconds);
        ASSERT_EQ(keys.chords.size(), 1u);
        // The refusal is recorded after the chord, during the pause, where the delivery judges
        // what happened.
        c.askedOf.refused.push_back(c.refusedTo);
        if (c.readAfter)
            c.askedOf.readers.push_back(c.refusedTo);
        clock.advance(TextDelivery::kRestoreDelaySeconds);
        EXPECT_EQ(outcomes, std::vector{c.outcome});
        // A notice appears only where the outcome is not pasted; a pasted case must show none.
        EXPECT_EQ(notices, c.outcome == DeliveryOutcome::pasted ? std::vector<std::string>{} : std::vector{refused});
        EXPECT_EQ(clipboard.text(), c.clipboardAfter);
        // The primary selection keeps "selected" unless the chord pastes it; there a refusal
        // leaves "new" in it, as on the clipboard.
        EXPECT_EQ(primary.text(), c.primaryAfter);
    }

    // A quit ends the pause at once on a refusal, and leaves the text.
    platform::TaskScope tasks;
    // Built on its own scope like the earlier quit cases, so the pause can be cut short by closing
    // that scope.
    TextDelivery quitting{{clipboard, keys, workspace, {}, {}, &inspector}, clock, &tasks};
    startWithSelections();
    clipboard.refused.clear();
    EXPECT_EQ(delivered(quitting.deliver("new", kEditor, true, false)), DeliveryRoute::paste);
    clock.advance(TextDelivery::kPasteDelaySeconds);
    // The refusal is on record before the quit, so the close finishes at once without waiting out
    // the restore delay, and "new" stays.
    clipboard.refused.push_back(kEditor.window);
    const auto closing = platform::spawn([&tasks](std::stop_token) { return tasks.close(); });
    platform::drainMainQueue();
    EXPECT_TRUE(closing.isFinished());
    EXPECT_EQ(clipboard.text(), "new");
}

// Where the clipboard knows who reads it, the pause after the chord shows whether the window's program took the text:
// one that read none of it (its Ctrl+V did something else there) is not told as pasted, and a program that read it
// on another connection of its process has it, where the X server names that process as the window's (a pid the
// window claims names any process). Where the selection the chord pastes was another program's (a clipboard manager
// that takes every copy over) when the chord went or in the pause, nobody can tell: not told as pasted either. The
// text then stays, in both selections, and the person is told once what pastes it other than the chord that went out.
TEST_F(TextDeliveryTest, APasteIsToldAsDoneOnlyWhereTheWindowsProgramReadTheText)
{
    // Both selections report who reads them, which is what lets the pause judge by reader.
    clipboard.knowsWhoReads = true;
    clipboard.primarySelection()->knowsWhoReads = true;
    // Focus unknown with a pseudo-terminal inside the process: the chord may land in an editor
    // part or a terminal part.
    const platform::WindowInside unknownPart{.focus = platform::FocusedPart::unknown,
                                             .pseudoTerminals = platform::PseudoTerminals::inProcess};
    const RunningApplication ink{
        4651, 0x600011, "Ink", {.windowClass = "GNUstep", .instance = "Ink", .program = "Ink"}, 4651};
    // Same process id and window as kEditor, built without the trailing process field the other
    // targets here carry, so a read by that pid cannot be tied to the window.
    const RunningApplication overTcp{kEditor.processIdentifier, kEditor.window, "Editor"};
    const std::string otherKeys =
        "Your text is on the clipboard \u2014 if it didn't arrive, press Shift+Insert or middle-click in the window to "
        "paste it.";
    const std::string middleClick =
        "Your text is on the clipboard \u2014 if it didn't arrive, middle-click in the window to paste it.";
    const std::string altV = "Your text is on the clipboard \u2014 if it didn't arrive, press Alt+V to paste it.";
    // The expected notice is derived from whatever chord choosePaste picks for an unknown part, so
    // it follows that choice.
    const std::string eitherPart = TextDelivery::pastedUnchecked(platform::choosePaste(kEditor.facts, unknownPart).paste);
    // What happens to the clipboard around the chord: nothing, a takeover from the start, a
    // takeover during the pause, or another program's different copy during the pause.
    enum class Meanwhile { nothing, takenOverBefore, takenOverInThePause, copiedInThePause };
    const struct {
        const char* what;
        std::vector<unsigned long> windows;
        std::vector<pid_t> processes;
        platform::WindowInside inside;
        Meanwhile meanwhile;
        DeliveryOutcome outcome;
        std::string clipboardAfter, primaryAfter;
        std::vector<std::string> notices;
        // Most cases use kEditor; the default is spelled out so the few others can name their own
        // target last.
        const RunningApplication& target = kEditor;
    } cases[] = {
        {"read by the window's program", {kEditor.window}, {}, {}, Meanwhile::nothing, DeliveryOutcome::pasted, "old",
         "selected", {}},
        {"read on another connection of its process", {0x700001}, {kEditor.processIdentifier}, {}, Meanwhile::nothing,
         DeliveryOutcome::pasted, "old", "selected", {}},
        {"read by another program only", {0x700001}, {4343}, {}, Meanwhile::nothing, DeliveryOutcome::onClipboard,
         "new", "new", {otherKeys}},
        {"read by the process the window claims, where the server names none (a client over TCP)", {0x700001},
         {kEditor.processIdentifier}, {}, Meanwhile::nothing, DeliveryOutcome::onClipboard, "new", "new", {otherKeys},
         overTcp},
        {"read by none", {}, {}, {}, Meanwhile::nothing, DeliveryOutcome::onClipboard, "new", "new", {otherKeys}},
        {"read after a chord whose paste is not known in that part", {kEditor.window}, {}, unknownPart,
         Meanwhile::nothing, DeliveryOutcome::pasted, "new", "new", {eitherPart}},
        {"read by none after a chord whose paste was never known", {}, {}, unknownPart, Meanwhile::nothing,
         DeliveryOutcome::onClipboard, "new", "new", {middleClick}},
        {"read by none in a GNUstep program", {}, {}, {}, Meanwhile::nothing, DeliveryOutcome::onClipboard, "new",
         "new", {altV}, ink},
        {"the clipboard taken over before the chord", {}, {}, {}, Meanwhile::takenOverBefore,
         DeliveryOutcome::onClipboard, "new", "new", {otherKeys}},
        {"the clipboard taken over in the pause", {}, {}, {}, Meanwhile::takenOverInThePause,
         DeliveryOutcome::onClipboard, "new", "new", {otherKeys}},
        {"read before the clipboard was taken over in the pause", {kEditor.window}, {}, {},
         Meanwhile::takenOverInThePause, DeliveryOutcome::pasted, "old", "selected", {}},
        {"another program's copy in the pause", {}, {}, {}, Meanwhile::copiedInThePause,
         DeliveryOutcome::notDelivered, "copied elsewhere", "selected",
         {std::string(TextDelivery::kNotDelivered)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A takeover from the start is set before the selections are reset, so their starting
        // texts and the delivery's copy are all taken over.
        clipboard.takesOverEveryCopy = c.meanwhile == Meanwhile::takenOverBefore;
        startWithSelections();
        for (platform::FakeClipboard* selection : {&clipboard, clipboard.primarySelection()}) {
            selection->readers.clear();
            selection->readerProcesses.clear();
        }
        // Cases that leave inside at its default have pseudoTerminals unknown; they get "none"
        // instead, so the inspector reports no terminal inside.
        inspector.inside = c.inside.pseudoTerminals == platform::PseudoTerminals::unknown
            ? platform::WindowInside{.pseudoTerminals = platform::PseudoTerminals::none}
            : c.inside;
        std::vector<DeliveryOutcome> outcomes;
        EXPECT_EQ(delivered(delivery.deliver("new", c.target, true, false,
                                             [&](DeliveryOutcome outcome) { outcomes.push_back(outcome); })),
                  DeliveryRoute::paste);
        clock.advance(TextDelivery::kPasteDelaySeconds);
        ASSERT_EQ(keys.chords.size(), 1u);
        // Nothing is told yet: the notice waits until the pause shows whether the text was read.
        EXPECT_TRUE(notices.empty()) << "told once the pause shows what happened";
        // Readers are set after the chord, as reads that happen during the pause, on both
        // selections alike.
        for (platform::FakeClipboard* selection : {&clipboard, clipboard.primarySelection()}) {
            selection->readers = c.windows;
            selection->readerProcesses = c.processes;
        }
        // A takeover in the pause puts the same text under another owner, so nobody can tell who
        // read it. A different copy in the pause wins the clipboard, and the outcome is
        // notDelivered.
        if (c.meanwhile == Meanwhile::takenOverInThePause) {
            clipboard.takesOverEveryCopy = true;
            clipboard.setText("new");
        } else if (c.meanwhile == Meanwhile::copiedInThePause) {
            clipboard.setText("copied elsewhere");
        }
        clock.advance(TextDelivery::kRestoreDelaySeconds);
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(clipboard.text(), c.clipboardAfter);
        EXPECT_EQ(clipboard.primarySelection()->text(), c.primaryAfter);
        // Waiting out the late-read window changes nothing further: still one outcome, the same
        // notices and the same clipboard text.
        clock.advance(TextDelivery::kLateReadSeconds);
        EXPECT_EQ(outcomes, std::vector{c.outcome});
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(clipboard.text(), c.clipboardAfter);
    }
    clipboard.takesOverEveryCopy = false;
}

// Shift+Insert, sent where Geany's focused part is not known, pastes the clipboard in its editor and the primary
// selection in its terminal: where a clipboard manager took the clipboard over, nobody can tell whether the text
// arrived, though the primary selection stayed ours and unread, and that is told at the pause's end.
TEST_F(TextDeliveryTest, AChordThatPastesEitherSelectionIsJudgedByBoth)
{
    // Readers are known on both selections, the target has a pseudo-terminal in its process with
    // no known focus, and the clipboard is taken over from the start.
    clipboard.knowsWhoReads = true;
    clipboard.primarySelection()->knowsWhoReads = true;
    const RunningApplication geany{4546, 0x600005, "Geany", {.windowClass = "Geany", .program = "geany"}, 4546};
    inspector.inside = {.pseudoTerminals = platform::PseudoTerminals::inProcess};
    clipboard.takesOverEveryCopy = true;
    startWithSelections();
    std::vector<DeliveryOutcome> outcomes;
    EXPECT_EQ(delivered(delivery.deliver("new", geany, true, false,
                                         [&](DeliveryOutcome outcome) { outcomes.push_back(outcome); })),
              DeliveryRoute::paste);
    clock.advance(TextDelivery::kPasteDelaySeconds);
    // With the focused part unknown and a terminal inside, Shift+Insert is the chord, reaching
    // either selection.
    EXPECT_EQ(keys.chords, std::vector{platform::PasteChord::shiftInsert});
    clock.advance(TextDelivery::kRestoreDelaySeconds);
    // The clipboard was taken over, so its reads prove nothing; the primary selection was unread,
    // so the outcome is onClipboard and both selections keep "new".
    EXPECT_EQ(outcomes, std::vector{DeliveryOutcome::onClipboard}) << "no later read of ours could tell";
    EXPECT_EQ(notices, std::vector<std::string>{"Your text is on the clipboard \u2014 if it didn't arrive, "
                                                "middle-click in the window to paste it."});
    EXPECT_EQ(clipboard.text(), "new");
    EXPECT_EQ(clipboard.primarySelection()->text(), "new");
    // takesOverEveryCopy is set back so later tests start from a clipboard that keeps its own
    // copies.
    clipboard.takesOverEveryCopy = false;
}

// A program that reads the text a little after the pause (a busy one) has it after all: the notice is withdrawn and
// the selections given back as after a paste. One that reads later still, or not before a quit, leaves it in place.
TEST_F(TextDeliveryTest, ATextReadSoonAfterThePauseIsToldAsPastedAfterAll)
{
    clipboard.knowsWhoReads = true;
    clipboard.primarySelection()->knowsWhoReads = true;
    // The notice for an unread Ctrl+V paste, computed by the class itself so the expectation
    // follows its wording.
    const std::string told = TextDelivery::pastedOtherwise(kEditor.facts, platform::PasteChord::controlV);
    const platform::WindowInside unknownPart{.pseudoTerminals = platform::PseudoTerminals::inProcess};
    const std::string eitherPart = TextDelivery::pastedUnchecked(platform::choosePaste(kEditor.facts, unknownPart).paste);
    // eitherTold is the Shift+Insert form of that notice, used where the unknown part makes
    // Shift+Insert the chord.
    const std::string eitherTold = TextDelivery::pastedOtherwise(kEditor.facts, platform::PasteChord::shiftInsert);
    const struct {
        const char* what;
        double readAfter; // seconds after the pause
        platform::WindowInside inside;
        DeliveryOutcome outcome;
        std::vector<std::string> withdrawn, notices;
        std::string clipboardAfter, primaryAfter;
    } cases[] = {
        {"read within the while", 1.0, {}, DeliveryOutcome::pasted, {told}, {told}, "old", "selected"},
        {"read just before its end", TextDelivery::kLateReadSeconds - TextDelivery::kLateLookSeconds, {},
         DeliveryOutcome::pasted, {told}, {told}, "old", "selected"},
        {"read after it", TextDelivery::kLateReadSeconds + 0.5, {}, DeliveryOutcome::onClipboard, {}, {told}, "new",
         "new"},
        {"read within the while after a chord not known to paste", 1.0, unknownPart, DeliveryOutcome::pasted,
         {eitherTold}, {eitherTold, eitherPart}, "new", "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startWithSelections();
        withdrawn.clear();
        clipboard.readers.clear();
        clipboard.primarySelection()->readers.clear();
        inspector.inside = c.inside.pseudoTerminals == platform::PseudoTerminals::unknown
            ? platform::WindowInside{.pseudoTerminals = platform::PseudoTerminals::none}
            : c.inside;
        std::vector<DeliveryOutcome> outcomes;
        delivered(delivery.deliver("new", kEditor, true, false, [&](DeliveryOutcome told) { outcomes.push_back(told); }));
        // Right after the pause with no read, no outcome is reported yet, though the notice has
        // been shown; a late read may still turn the outcome around.
        clock.advance(TextDelivery::kPasteDelaySeconds + TextDelivery::kRestoreDelaySeconds);
        EXPECT_TRUE(outcomes.empty());
        // The read comes readAfter seconds past the pause, on both selections, and one look
        // interval later the delivery must have seen it.
        clock.advance(c.readAfter);
        clipboard.readers.push_back(kEditor.window);
        clipboard.primarySelection()->readers.push_back(kEditor.window);
        clock.advance(TextDelivery::kLateLookSeconds);
        EXPECT_EQ(outcomes, std::vector{c.outcome}) << "told as soon as it is known";
        // A late read withdraws the notice shown at the pause and gives back both selections. In
        // the unknown-part case, only the Shift+Insert notice is withdrawn, a second notice
        // follows, and the selections keep "new".
        EXPECT_EQ(withdrawn, c.withdrawn);
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(clipboard.text(), c.clipboardAfter);
        EXPECT_EQ(clipboard.primarySelection()->text(), c.primaryAfter);
    }

    // A quit settles at once, with what is known then.
    platform::TaskScope tasks;
    TextDelivery quitting{{clipboard, keys, workspace, {}, {}, &inspector}, clock, &tasks};
    startWithSelections();
    clipboard.readers.clear();
    // No terminal inside, so the paste is a plain Ctrl+V checked by reads, and no reader is
    // recorded.
    inspector.inside = {.pseudoTerminals = platform::PseudoTerminals::none};
    std::vector<DeliveryOutcome> outcomes;
    delivered(quitting.deliver("new", kEditor, true, false, [&](DeliveryOutcome told) { outcomes.push_back(told); }));
    clock.advance(TextDelivery::kPasteDelaySeconds + TextDelivery::kRestoreDelaySeconds);
    // Quitting during the late-read window ends it at once with what is known: unread, so
    // onClipboard, and "new" stays.
    const auto closing = platform::spawn([&tasks](std::stop_token) { return tasks.close(); });
    platform::drainMainQueue();
    EXPECT_TRUE(closing.isFinished());
    EXPECT_EQ(outcomes, std::vector{DeliveryOutcome::onClipboard});
    EXPECT_EQ(clipboard.text(), "new");
}

TEST_F(TextDeliveryTest, EveryDeliveryEndsInOneOutcome)
{
    struct Case {
        const char* what;
        bool autoPaste = true;
        bool trusted = true;
        bool refusesClaims = false;
        bool refusesActivation = false;
        std::optional<std::string> copiedMeanwhile;
        // Each case runs with keepOnClipboard true, so a successful paste leaves "new" rather than
        // restoring "before".
        std::optional<DeliveryOutcome> atOnce; // told as the delivery returns, else later
        DeliveryOutcome outcome;
        std::string onClipboard;
    };
    const std::string pasteItYourself(TextDelivery::kPasteItYourself);
    const std::string notDelivered(TextDelivery::kNotDelivered);
    const Case cases[] = {
        {"pasted", true, true, false, false, std::nullopt, std::nullopt, DeliveryOutcome::pasted, "new"},
        {"the target stayed behind", true, true, false, true, std::nullopt, std::nullopt, DeliveryOutcome::onClipboard,
         "new"},
        {"another program's copy came first", true, true, false, false, "copied elsewhere", std::nullopt,
         DeliveryOutcome::notDelivered, "copied elsewhere"},
        {"the clipboard refused the text", true, true, true, false, std::nullopt, DeliveryOutcome::notDelivered,
         DeliveryOutcome::notDelivered, "before"},
        {"copy only", false, true, false, false, std::nullopt, DeliveryOutcome::onClipboard,
         DeliveryOutcome::onClipboard, "new"},
        {"no trust", true, false, false, false, std::nullopt, DeliveryOutcome::onClipboard,
         DeliveryOutcome::onClipboard, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // refusesClaims is cleared first so that "before" is really set, then raised for the case.
        clipboard.refusesClaims = false;
        clipboard.setText("before");
        clipboard.refusesClaims = c.refusesClaims;
        keys.trusted = c.trusted;
        // The front window is reset so each case's activation starts from no window in front.
        workspace.front.reset();
        workspace.refusesActivation = c.refusesActivation;
        std::vector<DeliveryOutcome> outcomes;
        notices.clear();
        delivered(delivery.deliver("new", kEditor, c.autoPaste, true,
                                   [&](DeliveryOutcome told) { outcomes.push_back(told); }));
        // Copy-only, untrusted and refused claims report at once; routes that wait on the chord
        // report nothing yet.
        EXPECT_EQ(outcomes, c.atOnce ? std::vector{*c.atOnce} : std::vector<DeliveryOutcome>{});
        if (c.copiedMeanwhile)
            clipboard.setText(*c.copiedMeanwhile);
        clock.advance(1.0);
        EXPECT_EQ(outcomes, std::vector{c.outcome}) << "told once";
        // The expected notice follows the outcome: none for pasted, the paste-it-yourself notice
        // for onClipboard, the not-delivered notice otherwise.
        const std::vector<std::string> said = c.outcome == DeliveryOutcome::pasted ? std::vector<std::string>{}
            : c.outcome == DeliveryOutcome::onClipboard                            ? std::vector{pasteItYourself}
                                                                                   : std::vector{notDelivered};
        EXPECT_EQ(notices, said);
        EXPECT_EQ(clipboard.text(), c.onClipboard);
    }
}

// A terminal pastes with Ctrl+Shift+V: its paste posts that chord, and a text left on the clipboard for it is
// announced with those keys.
TEST_F(TextDeliveryTest, ATerminalGetsItsOwnPasteKeys)
{
    // A target whose class alone settles that it pastes with Ctrl+Shift+V.
    const RunningApplication terminal{4343, 0x600002, "Tilix", {.windowClass = "Tilix"}};
    const std::string told = "Your text is on the clipboard \u2014 press Ctrl+Shift+V to paste it yourself.";
    // Copy-only to this target already tells the person to press Ctrl+Shift+V.
    EXPECT_EQ(delivered(delivery.deliver("copied", terminal, false, false)), DeliveryRoute::copyOnly);
    // Activation refused: the paste route is taken, no chord goes out, and the same notice is
    // shown a second time.
    workspace.refusesActivation = true;
    EXPECT_EQ(delivered(delivery.deliver("left behind", terminal, true, false)), DeliveryRoute::paste);
    clock.advance(1.0);
    EXPECT_EQ(notices, (std::vector<std::string>{told, told}));
    EXPECT_TRUE(keys.chords.empty());
    workspace.refusesActivation = false;
    EXPECT_EQ(delivered(delivery.deliver("pasted", terminal, true, false)), DeliveryRoute::paste);
    clock.advance(1.0);
    // Once raised, the target gets one Ctrl+Shift+V chord, and a successful paste adds no notice,
    // leaving the count at two.
    EXPECT_EQ(keys.chords, std::vector<platform::PasteChord>{platform::PasteChord::controlShiftV});
    EXPECT_EQ(notices.size(), 2u);
}

// xterm pastes only the primary selection, and so do gvim's and xedit's Shift+Insert, where Ctrl+V is a command: the
// text goes there too, and what that selection held comes back as the clipboard's text does; a selection made before
// the chord is not what gets pasted.
TEST_F(TextDeliveryTest, AWindowThatPastesOnlyThePrimarySelectionGetsTheTextThere)
{
    const RunningApplication xterm{4444, 0x600003, "XTerm", {.windowClass = "XTerm", .instance = "xterm"}};
    const RunningApplication gvim{4447, 0x60000c, "gvim", {.windowClass = "Gvim", .instance = "gvim"}};
    const RunningApplication xedit{4448, 0x60000d, "xedit", {.windowClass = "Xedit", .instance = "xedit"}};
    platform::Clipboard& primary = *clipboard.primarySelection();
    // The notice for a target with no usable paste key, taken from the class's constant.
    const std::string noKey(TextDelivery::kNoPasteKey);
    const std::string editMenu =
        "Your text is on the clipboard \u2014 click Paste in the Edit menu to paste it yourself.";
    struct Case {
        const char* what;
        const RunningApplication& target;
        bool keepOnClipboard;
        std::optional<std::string> selectedMeanwhile;
        std::vector<platform::PasteChord> chords;
        std::vector<std::string> notices;
        std::string clipboardAfter, primaryAfter;
    };
    // Keeping the text leaves "new" in both selections. A fresh selection made before the chord
    // stops it, shows a notice, and keeps both the user's selection and "new" on the clipboard.
    const Case cases[] = {
        {"given back", xterm, false, std::nullopt, {platform::PasteChord::shiftInsert}, {}, "old", "selected"},
        {"kept, as the clipboard is", xterm, true, std::nullopt, {platform::PasteChord::shiftInsert}, {}, "new", "new"},
        {"selected again before the chord", xterm, false, "selected again", {}, {noKey}, "new", "selected again"},
        {"gvim", gvim, false, std::nullopt, {platform::PasteChord::shiftInsert}, {}, "old", "selected"},
        {"gvim, selected again before the chord", gvim, false, "selected again", {}, {editMenu}, "new",
         "selected again"},
        {"xedit", xedit, false, std::nullopt, {platform::PasteChord::shiftInsert}, {}, "old", "selected"},
        {"xedit, selected again before the chord", xedit, false, "selected again", {}, {noKey}, "new",
         "selected again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startWithSelections();
        EXPECT_EQ(delivered(delivery.deliver("new", c.target, true, c.keepOnClipboard)), DeliveryRoute::paste);
        // The primary selection gets the text as soon as deliver returns, before any chord.
        EXPECT_EQ(primary.text(), "new");
        if (c.selectedMeanwhile)
            primary.setText(*c.selectedMeanwhile);
        clock.advance(TextDelivery::kPasteDelaySeconds);
        EXPECT_EQ(keys.chords, c.chords);
        EXPECT_EQ(notices, c.notices);
        clock.advance(TextDelivery::kRestoreDelaySeconds);
        EXPECT_EQ(clipboard.text(), c.clipboardAfter);
        EXPECT_EQ(primary.text(), c.primaryAfter);
    }
    // Any other window's paste leaves the primary selection alone.
    delivered(delivery.deliver("elsewhere", kEditor, true, false));
    clock.advance(1.0);
    EXPECT_EQ(primary.text(), "selected again");
}

// A program with an editor and a terminal inside is looked into when the paste is due: its focused part chooses the
// chord; where that part stays unknown, Shift+Insert pastes in either, and the text stays in both selections, with a
// notice. A window its names settle is not looked into.
TEST_F(TextDeliveryTest, AProgramWithAnEditorAndATerminalGetsTheChordOfItsFocusedPart)
{
    const RunningApplication kate{4545, 0x600004, "kate", {.windowClass = "kate", .program = "kate"}};
    const RunningApplication geany{4546, 0x600005, "Geany", {.windowClass = "Geany", .program = "geany"}};
    platform::Clipboard& primary = *clipboard.primarySelection();
    // The keys told are safe where the focused part is not known: Shift+Insert, which read the text from both
    // selections, else the terminal's chord first.
    const std::string unchecked =
        "Your text is on the clipboard \u2014 if it didn't arrive, press Shift+Insert to paste it.";
    const std::string uncheckedKate = "Your text is on the clipboard \u2014 if it didn't arrive, press Ctrl+Shift+V "
                                      "(Ctrl+V outside a terminal) to paste it.";
    struct Case {
        const char* what;
        const RunningApplication& target;
        platform::WindowInside inside;
        platform::PasteChord chord;
        std::vector<std::string> notices;
        std::string clipboardAfter, primaryAfter;
    };
    const RunningApplication builder{4548, 0x600008, "Builder",
                                     {.windowClass = "gnome-builder", .program = "gnome-builder"}};
    const RunningApplication kdevelop{4547, 0x600007, "KDevelop", {.windowClass = "kdevelop", .program = "kdevelop"}};
    const RunningApplication mystery{4549, 0x600009, "Mystery", {.windowClass = "Mystery", .program = "mystery"}};
    // KDevelop's terminal menu shows Ctrl+Shift+V beside its Paste, which asks about an ambiguous shortcut there.
    const std::string yourself = "Your text is on the clipboard \u2014 click Paste in the terminal's right-click menu "
                                 "(press Ctrl+V outside a terminal) to paste it yourself.";
    // GNUstep's Terminal pastes with none of the chords: its notice names its own keys.
    const RunningApplication gnustepTerminal{
        4550, 0x60000a, "Terminal",
        {.windowClass = "GNUstep", .instance = "Terminal", .program = "Terminal", .executable = "Terminal"}};
    using platform::PseudoTerminals;
    // Each case sets what the inspector finds inside the window when the paste is due, and the
    // chord, notices and final texts follow from it.
    const Case cases[] = {
        {"its terminal", kate, {.focus = platform::FocusedPart::terminal, .pseudoTerminals = PseudoTerminals::inProcess},
         platform::PasteChord::controlShiftV, {}, "old", "selected"},
        {"its document", kate, {.focus = platform::FocusedPart::text, .pseudoTerminals = PseudoTerminals::inProcess},
         platform::PasteChord::controlV, {}, "old", "selected"},
        {"a part not known, no terminal open", kate, {.pseudoTerminals = PseudoTerminals::none},
         platform::PasteChord::controlV, {}, "old", "selected"},
        // Both selections keep the text where Shift+Insert may reach a terminal, which pastes the primary one.
        {"a part not known, a terminal open", geany, {.pseudoTerminals = PseudoTerminals::inProcess},
         platform::PasteChord::shiftInsert, {unchecked}, "new", "new"},
        {"a part not known in KDE's editor, a terminal open", kate, {.pseudoTerminals = PseudoTerminals::inProcess},
         platform::PasteChord::controlShiftV, {uncheckedKate}, "new", "selected"},
        // A terminal that pastes the primary selection, found by the look: the text goes there too, and stays.
        {"GNOME Builder's terminal", builder,
         {.focus = platform::FocusedPart::terminal, .pseudoTerminals = PseudoTerminals::inProcess},
         platform::PasteChord::shiftInsert, {}, "old", "new"},
        // No chord pastes in KDevelop's terminal without asking which shortcut was meant: nothing goes out, and the
        // text stays for the person's own paste.
        {"KDevelop's terminal", kdevelop,
         {.focus = platform::FocusedPart::terminal, .pseudoTerminals = PseudoTerminals::inProcess},
         platform::PasteChord::none, {yourself}, "new", "selected"},
        // A terminal whose chords were never tried: the chord that pastes in the most terminals and harms none, and
        // the text stays in both selections.
        {"a terminal part of a program the table does not name", mystery,
         {.focus = platform::FocusedPart::terminal, .pseudoTerminals = PseudoTerminals::inChild},
         platform::PasteChord::shiftInsert, {unchecked}, "new", "new"},
        {"a terminal known only by its desktop entry", mystery, {.describedAsTerminal = true},
         platform::PasteChord::shiftInsert, {unchecked}, "new", "new"},
        {"GNUstep's Terminal, which its desktop entry calls a terminal", gnustepTerminal,
         {.pseudoTerminals = PseudoTerminals::inProcess, .describedAsTerminal = true}, platform::PasteChord::none,
         {"Your text is on the clipboard \u2014 press Alt+V to paste it yourself."}, "new", "selected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startWithSelections();
        inspector.inside = c.inside;
        EXPECT_EQ(delivered(delivery.deliver("new", c.target, true, false)), DeliveryRoute::paste);
        clock.advance(TextDelivery::kPasteDelaySeconds);
        EXPECT_EQ(keys.chords, c.chord == platform::PasteChord::none ? std::vector<platform::PasteChord>{}
                                                                     : std::vector<platform::PasteChord>{c.chord});
        EXPECT_EQ(notices, c.notices);
        clock.advance(TextDelivery::kRestoreDelaySeconds);
        EXPECT_EQ(clipboard.text(), c.clipboardAfter);
        EXPECT_EQ(primary.text(), c.primaryAfter);
    }
    // Where the window did not come to the front after the look chose Shift+Insert, the text waits in both
    // selections, which the keys told read.
    startWithSelections();
    inspector.inside = {.focus = platform::FocusedPart::terminal, .pseudoTerminals = PseudoTerminals::inChild};
    workspace.front.reset();
    workspace.refusesActivation = true;
    EXPECT_EQ(delivered(delivery.deliver("new", mystery, true, false)), DeliveryRoute::paste);
    clock.advance(1.0);
    EXPECT_TRUE(keys.chords.empty());
    // With no chord sent, the notice gives the keys that would have been sent, and both selections
    // keep "new" for them.
    EXPECT_EQ(notices, std::vector<std::string>{
                           "Your text is on the clipboard \u2014 press Shift+Insert to paste it yourself."});
    EXPECT_EQ(clipboard.text(), "new");
    EXPECT_EQ(primary.text(), "new");
    workspace.refusesActivation = false;

    // Looks are counted before a delivery to a target whose class settles its chord, so no new
    // look may happen.
    const int looks = inspector.looks;
    delivered(delivery.deliver("new", {{4646, 0x600006, "XTerm", {.windowClass = "XTerm"}}}, true, false));
    clock.advance(1.0);
    EXPECT_EQ(inspector.looks, looks) << "xterm's names settle its chord";
}

// Activation refused: no key is posted and nothing is restored, so the text stays as on the
// copy-only route.
TEST_F(TextDeliveryTest, ATargetThatDidNotComeToTheFrontGetsNoKeys)
{
    workspace.refusesActivation = true;
    clipboard.setText("old");
    EXPECT_EQ(delivered(delivery.deliver("new", kEditor, true, false)), DeliveryRoute::paste);
    clock.advance(1.0);
    EXPECT_TRUE(keys.posted.empty());
    EXPECT_EQ(clipboard.text(), "new") << "the text stays on the clipboard as on the copy-only route";
}

TEST_F(TextDeliveryTest, TrustLostBeforeThePasteShowsTheAlert)
{
    // The delivery has started with trust; trust is dropped before pasteInto is called directly,
    // which must then raise the alert.
    delivered(delivery.deliver("new", kEditor, true, false));
    keys.trusted = false;
    delivery.pasteInto(kEditor, std::nullopt, "new");
    platform::drainMainQueue();
    EXPECT_EQ(alerts, 1);
}

// Destroying the delivery before its paste delay drops its pending steps: no keys, and no restore,
// so "new" stays.
TEST_F(TextDeliveryTest, PendingStepsEndWithTheDelivery)
{
    auto own = std::make_unique<TextDelivery>(TextDelivery::Services{clipboard, keys, workspace, {}, {}, &inspector},
                                              clock);
    clipboard.setText("old");
    delivered(own->deliver("new", kEditor, true, false));
    own.reset();
    clock.advance(1.0);
    platform::drainMainQueue();
    EXPECT_TRUE(keys.posted.empty());
    EXPECT_EQ(clipboard.text(), "new");
}

// Wakes its sleepers when their time comes even after a stop was asked for, as a sleep that ended just before
// the stop does.
class LateStopClock final : public platform::Clock {
public:
    // Reads time from the inner manual clock, so only advancing inner moves it.
    Instant now() const override { return inner.now(); }
    // The stop token is dropped, so a sleep runs to its time even after a stop was asked for.
    QCoro::Task<void> sleep(Duration duration, std::stop_token) override { return inner.sleep(duration); }
    using Clock::sleep;

    // Public so the test can advance it and count its sleepers directly.
    platform::ManualClock inner;
};

// The delivery waits on the clock it was given; once it is destroyed and that clock then wakes its
// sleeper, the woken step must see the delivery is gone and do nothing.
TEST_F(TextDeliveryTest, AStepWhoseSleepEndsAfterTheDeliveryWentDoesNotRun)
{
    LateStopClock late; // the clock given, not the current one
    auto own = std::make_unique<TextDelivery>(TextDelivery::Services{clipboard, keys, workspace, {}, {}, &inspector},
                                              late);
    clipboard.setText("old");
    delivered(own->deliver("new", kEditor, true, false));
    // Advancing the fixture's clock wakes nothing here: the single sleeper is on the given clock.
    clock.advance(1.0);
    EXPECT_EQ(late.inner.sleeperCount(), 1u) << "the paste waits on the clock it was given";
    own.reset();
    // The wake comes after the delivery is gone and the stop was ignored, yet no keys go out and
    // the clipboard keeps "new".
    late.inner.advance(1.0);
    platform::drainMainQueue();
    EXPECT_TRUE(keys.posted.empty());
    EXPECT_EQ(clipboard.text(), "new");
}

} // namespace
