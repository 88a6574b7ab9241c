// The Key Binds screen against the real hot-key kit on the test display, keys typed through XTest: a chord
// another X client holds reaches the recording and is refused as unavailable, a bare key stays with the other
// programs, the recording has the keyboard until it ends, and leaving the screen during a recording gives the
// binds back.
#include "dictation/KeyBind.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "kit/BindRow.h"
#include "kit/KitText.h"
#include "studio/screens/KeyBindsScreen.h"
#include "HotKeysOnX11.h"
#include "support/x11/X11Peer.h"
#include "support/x11/X11TestClient.h"
#include "support/WaitUntil.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QTest>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using platform::KeyChord;
using testing::waitUntil;
namespace carbon = platform::carbon;

// Adds a Key Binds screen, built on demand, to the X11 hot-key fixture, so a test can set up the
// other client's grabs and the kit's handlers before anything is shown.
class KeyBindsScreenX11 : public parlane::testing::HotKeysOnX11 {
protected:
    // Each call builds a new screen over the fixture's kit and coordinator, replacing any earlier
    // one, so a test may show again after closing or resetting it; it then fails the test unless
    // the window becomes active.
    void show()
    {
        screen = std::make_unique<KeyBindsScreen>(*kit, coordinator);
        screen->resize(1000, 640);
        activate(screen.get());
    }

    // Dereferences the screen, so it needs a screen shown and not reset; callers that may have
    // reset it test the pointer first.
    bool isRecording() const { return screen->model().capture().isCapturing(); }
    // Types the chord as the person at the keyboard would and waits for the recording to end.
    ::testing::AssertionResult record(KeyChord chord)
    {
        // The chord goes out as real key events from the second X client, so X grabs held
        // elsewhere act on it as they would on typing.
        other->pressAndRelease(chord);
        // The wait's result, with its failure message, is handed back so a caller's ASSERT_TRUE
        // reports a recording that never ended.
        auto ended = waitUntil([&] { return !isRecording(); }, "the recording to end");
        // A new chord rebuilds the rows, which their layout shows on the next turn of the loop.
        parlane::testing::settle();
        return ended;
    }

    std::unique_ptr<KeyBindsScreen> screen;
};

// The chord reaches the screen through QTest, straight to the widget and not through the X server,
// so the other client's grab cannot swallow it; the screen must still refuse it and keep the
// stored chord.
TEST_F(KeyBindsScreenX11, AChordAnotherClientHoldsIsUnavailable)
{
    const KeyChord held{40, carbon::controlKey | carbon::optionKey | carbon::cmdKey}; // Ctrl+Alt+Super+K
    ASSERT_TRUE(other->grab(held));
    show();
    // Read before the recording, so the check at the end can show a refused chord is never stored.
    const KeyChord before = *kit->chord(KeyBind::inTake().back().name);
    parlane::testing::click(screen->row("pauseRecording")->button());
    QTest::keyClick(screen.get(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    parlane::testing::settle();
    BindRow* pause = screen->row("pauseRecording");
    ASSERT_TRUE(pause->content().refusal);
    EXPECT_EQ(*pause->content().refusal,
              QString::fromUtf8("Ctrl+Alt+Super+K is unavailable — the desktop or another app already holds it."));
    EXPECT_EQ(kit->chord(KeyBind::inTake().back().name), before);
    other->ungrab(held);
}

// The other client takes the default chord before the kit registers its handler, so the kit's grab
// is refused from the start, as on a desktop that owns the chord.
TEST_F(KeyBindsScreenX11, ADefaultChordAnotherClientHoldsIsShownOnItsRowWhichRecordsAnother)
{
    // The window manager took the chord first; the application's grab was refused at start-up.
    const KeyChord start = *startRecordingBindName().defaultChord;
    ASSERT_TRUE(other->grab(start));
    // Registering the handler makes the kit try its grab; the next assertion confirms the X server
    // refused it.
    const auto connection = kit->onKeyUp(startRecordingBindName(), [] {});
    ASSERT_FALSE(kit->isGrabbed(startRecordingBindName()));
    show();
    BindRow* row = screen->row("startRecording");
    ASSERT_TRUE(row->content().refusal);
    EXPECT_EQ(*row->content().refusal,
              QString::fromUtf8("Ctrl+Alt+Space is unavailable — the desktop or another app already holds it, so it "
                                "never reaches Parlane. Click to choose another."));
    EXPECT_TRUE(row->refusalLine()->isVisible());
    EXPECT_TRUE(row->cap()->isHeldElsewhere());
    EXPECT_EQ(row->cap()->text(), "Ctrl+Alt+Space");
    // Only the row whose chord is taken shows a refusal; every other row must stay clean.
    for (const auto& bind : KeyBind::all())
        if (bind.id() != "startRecording") {
            EXPECT_FALSE(screen->row(bind.id())->content().refusal) << bind.id();
        }
    parlane::testing::shot(screen.get(), "held-elsewhere");

    // The row records another chord in its place.
    parlane::testing::click(row->button());
    EXPECT_EQ(screen->model().capturingID(), "startRecording");
    // The refusal sentence is hidden while the row records, and must not come back once an
    // accepted chord replaces the default.
    EXPECT_FALSE(screen->row("startRecording")->content().refusal) << "not while recording a new one";
    QTest::keyClick(screen.get(), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    parlane::testing::settle();
    row = screen->row("startRecording");
    EXPECT_EQ(row->cap()->text(), "Ctrl+Alt+J");
    EXPECT_FALSE(row->content().refusal);
    EXPECT_FALSE(row->cap()->isHeldElsewhere());
    // The kit is synced on each poll so the new chord's grab is read back before isGrabbed is
    // asked.
    EXPECT_TRUE(waitUntil(
        [&] {
            kit->sync();
            return kit->isGrabbed(startRecordingBindName());
        },
        "the bind to be grabbed"));
    other->ungrab(start);
}

// A bare letter is refused for a bind that is grabbed all the time, and the old chord keeps both
// its cap text and its grab.
TEST_F(KeyBindsScreenX11, ABareKeyStaysWithTheOtherProgramsWhileTheInTakeBindsKeepTheirs)
{
    const auto connection = kit->onKeyUp(startRecordingBindName(), [] {});
    show();
    parlane::testing::click(screen->row("startRecording")->button());
    ASSERT_TRUE(record(KeyChord{carbon::key::a, 0}));
    BindRow* row = screen->row("startRecording");
    ASSERT_TRUE(row->content().refusal);
    EXPECT_EQ(*row->content().refusal,
              QString::fromUtf8("A would stop working in every other app — add Ctrl+Alt or Super."));
    EXPECT_TRUE(row->refusalLine()->isVisible());
    EXPECT_EQ(row->cap()->text(), "Ctrl+Alt+Space");
    EXPECT_EQ(kit->chord(startRecordingBindName()), startRecordingBindName().defaultChord);
    EXPECT_TRUE(kit->isGrabbed(startRecordingBindName()));
    // An X grab of a key another client already grabs is refused, so the other client's grab
    // succeeding shows the kit took no grab on A.
    EXPECT_TRUE(other->grab(KeyChord{carbon::key::a, 0})) << "no program of ours holds A";
    other->ungrab(KeyChord{carbon::key::a, 0});
    parlane::testing::shot(screen.get(), "bare-key-refused");

    // Held only while a take is up, Cancel may have a bare key.
    parlane::testing::click(screen->row("cancelRecording")->button());
    // The Cancel row is allowed a bare key; its cap reads "Q" once the chord is taken.
    ASSERT_TRUE(record(KeyChord{12, 0}));
    EXPECT_FALSE(screen->row("cancelRecording")->content().refusal);
    EXPECT_EQ(screen->row("cancelRecording")->cap()->text(), "Q");
}

// Two Ctrl chords go through the same row in turn; each must be refused while the default
// Ctrl+Alt+Super+Y stays stored and grabbed.
TEST_F(KeyBindsScreenX11, CtrlAndAKeyOfOtherProgramsCommandsStaysWithThemAndTheOldChordStays)
{
    // A row clicked by mistake, then Ctrl+Z or Ctrl+Q pressed to back out.
    const auto& cycle = KeyBind::withID("cycleStyle");
    const auto connection = kit->onKeyUp(cycle.name, [] {});
    show();
    for (const KeyChord chord : {KeyChord{6, carbon::controlKey}, KeyChord{12, carbon::controlKey}}) {
        // The label is chosen by key code, so the two chords in the list must differ in their key
        // code.
        const QString text = chord.keyCode == 6 ? "Ctrl+Z" : "Ctrl+Q";
        SCOPED_TRACE(text.toStdString());
        parlane::testing::click(screen->row("cycleStyle")->button());
        ASSERT_TRUE(record(chord));
        BindRow* row = screen->row("cycleStyle");
        ASSERT_TRUE(row->content().refusal);
        EXPECT_EQ(*row->content().refusal,
                  text + QString::fromUtf8(" is what other apps use for their own commands — add Alt or Super."));
        EXPECT_TRUE(row->refusalLine()->isVisible());
        EXPECT_EQ(row->cap()->text(), "Ctrl+Alt+Super+Y");
        EXPECT_EQ(kit->chord(cycle.name), cycle.name.defaultChord);
        EXPECT_TRUE(kit->isGrabbed(cycle.name));
        EXPECT_TRUE(other->grab(chord)) << "no program of ours holds it";
        other->ungrab(chord);
        if (chord.keyCode == 6)
            parlane::testing::shot(screen.get(), "ctrl-z-refused");
    }
}

// The other program holds Alt+Space before the recording starts.
TEST_F(KeyBindsScreenX11, AChordAnotherProgramHoldsReachesTheRecordingAndIsUnavailable)
{
    // The window manager's window menu, as every stock desktop holds it.
    const KeyChord altSpace{carbon::key::space, carbon::optionKey};
    ASSERT_TRUE(other->grab(altSpace));
    show();
    parlane::testing::click(screen->row("pauseRecording")->button());
    // Once the row starts recording, the screen holds the whole keyboard, so the other client's
    // grab of Alt+Space does not fire and the chord reaches the recording.
    EXPECT_FALSE(other->keyboardFree()) << "the recording has the keyboard";
    ASSERT_TRUE(record(altSpace));
    BindRow* pause = screen->row("pauseRecording");
    ASSERT_TRUE(pause->content().refusal);
    EXPECT_EQ(*pause->content().refusal,
              QString::fromUtf8("Alt+Space is unavailable — the desktop or another app already holds it."));
    EXPECT_EQ(pause->cap()->text(), "Ctrl+Alt+P");
    // The refusal ends the recording, and the keyboard must be free again at once.
    EXPECT_TRUE(other->keyboardFree()) << "given back with the outcome";
    other->ungrab(altSpace);
}

// Each round shows a fresh screen, starts a recording on Cycle style and ends it one way; every
// way must hand the keyboard back and clear the recording.
TEST_F(KeyBindsScreenX11, TheRecordingGivesTheKeyboardBackHoweverItEnds)
{
    parlane::testing::X11Peer program("window"); // another program's window
    ASSERT_TRUE(program.started());
    const std::vector<std::pair<const char*, std::function<void()>>> endings{
        {"a chord",
         [&] {
             // The only ending that records a chord; the check at the end expects this chord
             // stored.
             other->pressAndRelease(KeyChord{38, carbon::controlKey | carbon::optionKey});
         }},
        {"Escape",
         [&] {
             other->pressAndRelease(KeyChord{carbon::key::escape, 0});
         }},
        {"leaving the screen", [&] { screen.reset(); }},
        {"closing the window", [&] { screen->close(); }},
        {"another program taking the focus",
         [&] {
             // Focus is moved from the second client's connection; XSync makes the server act on
             // it before the wait starts.
             XSetInputFocus(other->display(), program.window(), RevertToParent, CurrentTime);
             XSync(other->display(), False);
         }},
    };
    for (const auto& [ending, end] : endings) {
        SCOPED_TRACE(ending);
        show();
        parlane::testing::click(screen->row("cycleStyle")->button());
        ASSERT_TRUE(isRecording());
        EXPECT_FALSE(other->keyboardFree());
        end();
        // After "leaving the screen" the pointer is null, so the recording is only asked about
        // while a screen exists.
        EXPECT_TRUE(waitUntil([&] { return other->keyboardFree() && !(screen && isRecording()); },
                              "the keyboard to be given back"));
        if (screen) {
            EXPECT_FALSE(screen->model().capturingID());
        }
    }
    // Keys typed now go to the program that has the focus.
    other->pressAndRelease(KeyChord{40, 0});
    EXPECT_EQ(program.waitFor("press"), "press k");
    // Holds only if all()[2] is the Cycle style bind, the row clicked in every round; later rounds
    // must not have changed or cleared it.
    EXPECT_EQ(kit->chord(KeyBind::all()[2].name), (KeyChord{38, carbon::controlKey | carbon::optionKey}));
}

// A refused grab is tried again when the manual clock moves on, with no window open and, later,
// while the screen stays shown.
TEST_F(KeyBindsScreenX11, AChordTheOtherProgramLetsGoBecomesOursByItselfAndTheRowFollows)
{
    const platform::HotKeyName& name = startRecordingBindName();
    const KeyChord start = *name.defaultChord;
    ASSERT_TRUE(other->grab(start));
    int started = 0;
    const auto connection = kit->onKeyUp(name, [&] { ++started; });

    // The window is closed, Parlane runs on; the other program exits.
    show();
    screen->close();
    other->ungrab(start);
    // Advancing by exactly the retry period runs the kit's retry; the check right after it expects
    // the grab taken within that call.
    clock.advance(platform::HotKeyKit::retrySeconds);
    EXPECT_TRUE(kit->isGrabbed(name));
    other->pressAndRelease(start);
    EXPECT_TRUE(waitUntil(
        [&] {
            kit->sync();
            return started == 1;
        },
        "the chord to start a take"));

    // On the screen, the row stops saying the chord is held, without leaving the screen.
    kit->disable({name});
    ASSERT_TRUE(other->grab(start));
    kit->enable({name});
    ASSERT_FALSE(kit->isGrabbed(name));
    show();
    ASSERT_TRUE(screen->row("startRecording")->content().refusal);
    other->ungrab(start);
    clock.advance(platform::HotKeyKit::retrySeconds);
    // The row has to pick up the grab the retry won without the screen being shown again.
    parlane::testing::settle();
    BindRow* row = screen->row("startRecording");
    EXPECT_FALSE(row->content().refusal);
    EXPECT_FALSE(row->refusalLine()->isVisible());
    EXPECT_FALSE(row->cap()->isHeldElsewhere());
}

// Clicking the refusal sentence must start the same recording as clicking the row's button.
TEST_F(KeyBindsScreenX11, TheSentenceOfAHeldChordStartsARecordingLikeTheRestOfTheRow)
{
    const KeyChord start = *startRecordingBindName().defaultChord;
    ASSERT_TRUE(other->grab(start));
    const auto connection = kit->onKeyUp(startRecordingBindName(), [] {});
    show();
    BindRow* row = screen->row("startRecording");
    ASSERT_TRUE(row->content().refusal);
    parlane::testing::click(row->refusalText());
    EXPECT_EQ(screen->model().capturingID(), "startRecording");
    EXPECT_TRUE(isRecording());
    other->ungrab(start);
}

TEST_F(KeyBindsScreenX11, LeavingDuringARecordingGivesTheBindsBack)
{
    int started = 0;
    const auto connection = kit->onKeyUp(startRecordingBindName(), [&] { ++started; });
    show();
    // Starting a recording makes the kit let go of its binds, so Start dictation is not grabbed
    // until the recording ends.
    parlane::testing::click(screen->row("cycleStyle")->button());
    EXPECT_FALSE(kit->isGrabbed(startRecordingBindName()));
    // Destroying the screen mid-recording must grab the binds again at once, and the default chord
    // must then reach the handler.
    screen.reset();
    EXPECT_TRUE(kit->isGrabbed(startRecordingBindName()));
    other->pressAndRelease(*startRecordingBindName().defaultChord);
    EXPECT_TRUE(waitUntil(
        [&] {
            kit->sync();
            return started == 1;
        },
        "the bind to start a take"));
    // No chord was recorded, so the defaults hold no stored chord for Cycle style.
    EXPECT_FALSE(defaults.object(platform::HotKeyKit::defaultsKey("cycleStyle")).has_value()) << "nothing stored";
}

} // namespace
} // namespace parlane
