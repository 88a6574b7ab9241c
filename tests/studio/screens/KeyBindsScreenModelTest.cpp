/*
 * Tests KeyBindsScreenModel on its own, with no widgets: its fixed texts, the capture flow from
 * rebind to captureResult, the refusal of a chord another bind already holds, clear, and the reset
 * question. Each test gets a fresh fixture: a temporary directory backing UserDefaults, a
 * HotKeyKit on those defaults with no hotkey server, and a RecordingCoordinator, all handed to the
 * model. The tests read revision() to see whether a step counted as a change. Escape leaves it
 * alone, while a refusal, an accepted chord, a clear and a reset each raise it by one.
 */
#include "dictation/KeyBinds.h"
#include "dictation/RecordingCoordinator.h"
#include "platform/async/NotificationCenter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "studio/screens/KeyBindsScreenModel.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace parlane {
namespace {

using platform::KeyChord;
namespace carbon = platform::carbon;

// Members are built in declaration order, so each one exists before the next one that takes it:
// dir, then defaults, then kit, then coordinator, and model last.
class KeyBindsScreenModelTest : public ::testing::Test {
protected:
    parlane::testing::TempDir dir;
    platform::UserDefaults defaults{"test.keybinds.model", dir / "keybinds.plist"};
    // With Server::none no other program can hold a chord, so isHeldElsewhere is false for every
    // bind.
    platform::HotKeyKit kit{defaults, platform::HotKeyKit::Server::none};
    RecordingCoordinator coordinator;
    KeyBindsScreenModel model{kit, coordinator};
};

TEST_F(KeyBindsScreenModelTest, TextsOfTheScreen)
{
    EXPECT_EQ(KeyBindsScreenModel::groupCountText(), "3 GROUPS");
    EXPECT_EQ(KeyBindsScreenModel::metaText(KeyBindGroup::anywhere), "3 shortcuts");
    EXPECT_EQ(KeyBindsScreenModel::crumb(KeyBindGroup::global), "Work anywhere in the system");
    EXPECT_EQ(KeyBindsScreenModel::crumb(KeyBindGroup::whileRecording), "Only while a take is running");
    EXPECT_EQ(KeyBindsScreenModel::crumb(KeyBindGroup::anywhere), "Work anywhere in the system");
    EXPECT_EQ(model.group(), KeyBindGroup::global);
    EXPECT_EQ(model.cap(KeyBind::withID("cycleStyle")), "Ctrl+Alt+Super+Y");
    // The screen test finds this same string as the row widget's objectName, so the two must
    // agree.
    EXPECT_EQ(model.rowIdentity(KeyBind::withID("cycleStyle")), "cycleStyle-0");
}

TEST_F(KeyBindsScreenModelTest, CaptureResults)
{
    model.rebind(KeyBind::withID("pauseRecording"));
    EXPECT_EQ(model.capturingID(), "pauseRecording");
    // A nullopt result is Escape: the capture ends and nothing is stored or counted.
    model.captureResult(KeyBind::withID("pauseRecording"), std::nullopt);
    EXPECT_EQ(model.capturingID(), std::nullopt);
    EXPECT_EQ(model.revision(), 0) << "Escape changes nothing";

    // This chord is already startRecording's, so it is refused. The refusal keeps the bind's id
    // with the sentence, and revision still rises although no chord changed.
    model.captureResult(KeyBind::withID("pauseRecording"), KeyChord{49, carbon::controlKey | carbon::optionKey});
    EXPECT_EQ(model.refusal(),
              (KeyBindsScreenModel::Refusal{"pauseRecording", "Ctrl+Alt+Space already belongs to Start dictation."}));
    // refusalFor answers only for the bind named in the refusal, and nullopt for every other bind.
    EXPECT_EQ(model.refusalFor(KeyBind::withID("pauseRecording")),
              "Ctrl+Alt+Space already belongs to Start dictation.");
    EXPECT_EQ(model.refusalFor(KeyBind::withID("startRecording")), std::nullopt);
    EXPECT_FALSE(model.isHeldElsewhere(KeyBind::withID("startRecording"))) << "without an X server nothing is held";
    EXPECT_EQ(model.revision(), 1);
    // leave() does not drop the refusal; only a later capture result or click does.
    model.leave();
    EXPECT_TRUE(model.refusal()) << "leaving keeps the refusal";

    // An accepted chord clears the earlier refusal and is stored, so the cap shows it.
    model.captureResult(KeyBind::withID("pauseRecording"), KeyChord{35, carbon::controlKey});
    EXPECT_EQ(model.refusal(), std::nullopt);
    EXPECT_EQ(model.cap(KeyBind::withID("pauseRecording")), "Ctrl+P");
    EXPECT_EQ(model.revision(), 2);
}

TEST_F(KeyBindsScreenModelTest, ClearResetAndTheQuestion)
{
    // Counts kKeyBindsDidChange posts. The observer is kept in a named constant so it lasts the
    // whole test.
    int posts = 0;
    const auto observer =
        platform::NotificationCenter::defaultCenter().addObserver(kKeyBindsDidChange, [&](const auto&) { ++posts; });
    model.rebind(KeyBind::withID("openHistory"));
    // Clearing another row while openHistory is capturing also ends the capture. It posts once and
    // raises revision once.
    model.clear(KeyBind::withID("repolishLast"));
    EXPECT_FALSE(model.capture().isCapturing());
    EXPECT_EQ(model.cap(KeyBind::withID("repolishLast")), "");
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(model.revision(), 1);

    // askToReset only raises the question, and cancelReset drops it without touching any chord.
    model.askToReset();
    EXPECT_TRUE(model.isConfirmingReset());
    model.cancelReset();
    EXPECT_FALSE(model.isConfirmingReset());
    model.rebind(KeyBind::withID("openHistory"));
    model.askToReset();
    // reset answers the question, ends the capture begun just before it, and brings back the
    // default chords.
    model.reset();
    EXPECT_FALSE(model.isConfirmingReset());
    EXPECT_FALSE(model.capture().isCapturing());
    EXPECT_EQ(model.cap(KeyBind::withID("repolishLast")), "Ctrl+Alt+Super+R");
    EXPECT_EQ(model.revision(), 2);
}

} // namespace
} // namespace parlane
