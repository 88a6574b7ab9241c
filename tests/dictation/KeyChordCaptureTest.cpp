/*
 * Tests the capture of a single key chord from the keyboard. While a capture waits, every bind of
 * the hot-key kit is off. The first press that forms a chord ends the capture, and Escape ends it
 * with no chord. That press is swallowed before any widget or shortcut sees it, and the binds are
 * restored before the callback runs. The fixture builds a kit with no server over defaults in a
 * temporary folder, a recording coordinator, and a focused line edit that receives the simulated
 * clicks. TearDown stops the capture so that no capture is left running after a test.
 */
#include "dictation/KeyBinds.h"
#include "dictation/KeyChordCapture.h"
#include "dictation/RecordingCoordinator.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "support/TempDir.h"
#include "support/WindowWaits.h"

#include <QApplication>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>

#include <gtest/gtest.h>

using namespace parlane;
using platform::HotKeyKit;
using platform::KeyChord;
namespace carbon = platform::carbon;
namespace key = platform::carbon::key;

namespace {

// A capture over a display-free kit of its own, and a text field of ours that has the keyboard.
class KeyChordCaptureTest : public ::testing::Test {
protected:
    // The field is shown and focused so that any click the capture does not take lands in it as
    // text, which later checks read.
    void SetUp() override
    {
        field.show();
        field.setFocus();
    }
    void TearDown() override { capture.stop(); }

    // Ids come out in the order KeyBind::all() lists them, so comparing the result with kAlways
    // also checks that order.
    std::vector<std::string> enabledBinds() const
    {
        std::vector<std::string> ids;
        for (const auto& bind : KeyBind::all())
            if (kit.isEnabled(bind.name))
                ids.push_back(bind.id());
        return ids;
    }
    // The callback counts its calls, keeps the last chord (nullopt on cancel) and samples how many
    // binds are enabled at that moment. That sample lets tests check that the binds were back
    // before the callback ran.
    void startRecording()
    {
        capture.start([this](std::optional<KeyChord> chord) {
            ++calls;
            delivered = chord;
            enabledAtCallback = enabledBinds().size();
        });
    }

    // Members are built in declaration order: the defaults need dir, the kit needs the defaults,
    // and the capture needs the kit and the coordinator. Destruction runs in reverse, so the
    // capture goes before what it was given.
    parlane::testing::TempDir dir;
    platform::UserDefaults defaults{"test.capture", dir / "capture.plist"};
    HotKeyKit kit{defaults, HotKeyKit::Server::none};
    RecordingCoordinator coordinator;
    QLineEdit field;
    KeyChordCapture capture{kit, coordinator};
    int calls = 0;
    std::optional<KeyChord> delivered;
    std::size_t enabledAtCallback = 0;
};

// The binds enabled whenever no take is running, in KeyBind::all() order. The other binds are on
// only during a take, as the last bind test shows.
const std::vector<std::string> kAlways{"startRecording",  "startTranscriptOnly", "cycleStyle",
                                       "pasteLastResult", "openHistory",         "repolishLast"};

TEST_F(KeyChordCaptureTest, KeyPressesBecomeChordsOfTheKeyAndFourModifiers)
{
    // All four Carbon modifier flags, expected for the case that holds every Qt modifier the
    // capture maps.
    const auto all = carbon::controlKey | carbon::optionKey | carbon::shiftKey | carbon::cmdKey;
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        KeyChord chord;
    };
    // Qt's Alt maps to optionKey and Meta to cmdKey. A shifted symbol gives the key it sits on
    // plus shiftKey, as with the exclamation mark and one. The keypad and group-switch flags add
    // no modifier.
    const std::vector<Case> cases{
        {Qt::Key_A, Qt::NoModifier, {key::a, 0}},
        {Qt::Key_Up, Qt::NoModifier, {key::upArrow, 0}},
        {Qt::Key_Space, Qt::AltModifier, {key::space, carbon::optionKey}},
        {Qt::Key_Y,
         Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier,
         {key::y, carbon::controlKey | carbon::optionKey | carbon::cmdKey}},
        {Qt::Key_Return, Qt::NoModifier, {key::returnKey, 0}},
        {Qt::Key_Enter, Qt::KeypadModifier, {key::keypadEnter, 0}}, // the keypad flag itself is dropped
        {Qt::Key_Exclam, Qt::ShiftModifier, {key::one, carbon::shiftKey}},
        {Qt::Key_F5, Qt::GroupSwitchModifier, {96, 0}},
        {Qt::Key_P, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier, {key::p, all}},
    };
    // Each case starts a fresh capture on a cleared field, so any character left in it would show
    // a press that leaked through.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        calls = 0;
        field.clear();
        startRecording();
        EXPECT_TRUE(enabledBinds().empty()) << "a capture switches all nine binds off";
        QTest::keyClick(&field, c.key, c.modifiers);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(delivered, c.chord);
        EXPECT_EQ(enabledAtCallback, kAlways.size()) << "the binds are back before the callback runs";
        EXPECT_FALSE(capture.isCapturing());
        EXPECT_EQ(field.text(), "") << "the press that ends a capture is swallowed";
    }
    // No capture is running after the loop, so this press reaches the field and the count from the
    // last case stays at one.
    QTest::keyClick(&field, Qt::Key_B);
    EXPECT_EQ(calls, 1) << "the capture ended on the first press";
    EXPECT_EQ(field.text(), "b");
}

TEST_F(KeyChordCaptureTest, EscapeWithOrWithoutModifiersCancels)
{
    // delivered is preset to an empty chord so that the nullopt check proves the cancel really
    // called back.
    for (const auto modifiers : {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::MetaModifier}}) {
        calls = 0;
        delivered = KeyChord{};
        startRecording();
        QTest::keyClick(&field, Qt::Key_Escape, modifiers);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(delivered, std::nullopt);
        EXPECT_EQ(enabledBinds(), kAlways);
        // A cancel rebinds nothing: every bind keeps its default chord.
        for (const auto& bind : KeyBind::all())
            EXPECT_EQ(kit.chord(bind.name), bind.name.defaultChord) << "no chord changes";
    }
}

// Modifier keys and Caps Lock alone form no chord, so the capture keeps waiting and swallows them.
TEST_F(KeyChordCaptureTest, KeysWithoutAChordKeepItWaitingAndReachNoWidget)
{
    startRecording();
    for (const auto k : {Qt::Key_Alt, Qt::Key_Shift, Qt::Key_Control, Qt::Key_Meta, Qt::Key_CapsLock})
        QTest::keyClick(&field, k);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(capture.isCapturing());
    // Shift+Z ends the capture with the chord the test expects. The empty field shows that none of
    // the six presses got through.
    QTest::keyClick(&field, Qt::Key_Z, Qt::ShiftModifier);
    EXPECT_EQ(delivered, (KeyChord{6, carbon::shiftKey}));
    EXPECT_EQ(field.text(), "");
}

TEST_F(KeyChordCaptureTest, OurOwnShortcutsDoNotTakeTheChord)
{
    int fired = 0;
    // The shortcut is bound to the same chord the capture will record, so a leak would show as a
    // firing.
    QShortcut shortcut(QKeySequence(Qt::ALT | Qt::Key_Space), &field);
    QObject::connect(&shortcut, &QShortcut::activated, [&] { ++fired; });
    // The field is made active and the test waits for it, so a shortcut attached to this window
    // could fire; fired staying 0 is then meaningful.
    QApplication::setActiveWindow(&field);
    ASSERT_TRUE(parlane::testing::waitForActive(&field));
    startRecording();
    QTest::keyClick(&field, Qt::Key_Space, Qt::AltModifier);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(delivered, (KeyChord{key::space, carbon::optionKey}));
    QTest::keyClick(&field, Qt::Key_Space, Qt::AltModifier);
    EXPECT_EQ(fired, 1) << "once the capture ended the shortcut is ours again";
}

// A second start before any press replaces the first callback rather than adding another listener.
// One press reaches only the second callback, and the next press goes to the field.
TEST_F(KeyChordCaptureTest, StartingTwiceKeepsOneMonitor)
{
    int firstCalls = 0;
    capture.start([&](std::optional<KeyChord>) { ++firstCalls; });
    startRecording();
    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(calls, 1);
    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(field.text(), "a");
}

TEST_F(KeyChordCaptureTest, StopWhenIdleLeavesTheBindsAlone)
{
    // A bind disabled outside any capture must stay off when stop is called with nothing running.
    kit.disable({KeyBind::all().front().name});
    capture.stop();
    EXPECT_FALSE(kit.isEnabled(KeyBind::all().front().name));

    // A capture stopped by hand restores only the binds that are on outside a take, and it never
    // calls back.
    startRecording();
    capture.stop();
    EXPECT_EQ(calls, 0) << "stop delivers nothing";
    EXPECT_EQ(enabledBinds(), kAlways) << "outside a take the in-take binds stay off";
    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(field.text(), "a");
}

TEST_F(KeyChordCaptureTest, ACaptureEndingDuringATakeBringsAllNineBack)
{
    // With the coordinator recording, the end of a capture restores every bind, the in-take ones
    // included.
    coordinator.setIsRecording(true);
    startRecording();
    EXPECT_TRUE(enabledBinds().empty());
    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_EQ(enabledBinds().size(), KeyBind::all().size());
}

TEST_F(KeyChordCaptureTest, ACallbackMayStartTheNextCaptureOrDropTheCapture)
{
    // The callback destroys the capture that is calling it. The test expects the chord to be
    // delivered and the object to be gone without fault.
    auto owned = std::make_unique<KeyChordCapture>(kit, coordinator);
    owned->start([&](std::optional<KeyChord> chord) {
        delivered = chord;
        owned.reset();
    });
    QTest::keyClick(&field, Qt::Key_R);
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(delivered, (KeyChord{key::r, 0}));

    // Here the callback starts a new capture on the same object. The A press ends the first
    // capture and the H press ends the one started from inside its callback.
    capture.start([&](std::optional<KeyChord>) { startRecording(); });
    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_TRUE(capture.isCapturing());
    QTest::keyClick(&field, Qt::Key_H);
    EXPECT_EQ(delivered, (KeyChord{key::h, 0}));
}

} // namespace
