/*
 * Tests the take controller on the take road fixture. Each test requests a take, drives it with
 * feed and commands, and then checks the clipboard, the posted keys, the notices, the stored
 * sessions and the usage days. Some cases use the on-device model: a prewarm as the take starts
 * and a cancel while it polishes. Others cover the outcome of a paste, where a style choice is
 * stored, a take the panel has moved on from, and a full disk with the pending-take journal. The
 * rest cover how long a take lives while its tasks run, and stopping a take on a different
 * context.
 */
#include "support/dictation/TakeRoadFixture.h"

#include "model/DictationSession.h"
#include "model/PendingTakeJournal.h"
#include "model/RecordSchema.h"
#include "model/StyleRoster.h"
#include "model/UsageDay.h"
#include "model/WordReplacement.h"
#include "platform/async/MainThread.h"
#include "platform/async/TaskHandle.h"
#include "support/platform/foundation_models/ScriptedLanguageModel.h"
#include "platform/log/LogCapture.h"
#include "support/SmallDisk.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

using namespace parlane;
using Kind = RecordingState::Kind;
using parlane::testing::ModelScript;
using parlane::testing::waitUntil;

namespace {

class TakeControllerTest : public parlane::testing::TakeRoadFixture {
protected:
    // The ASSERTs inside this void helper return only from the helper, so the calling test goes on
    // after a failed one.
    void recordThenFinish()
    {
        ASSERT_TRUE(waitUntilRecording());
        ASSERT_EQ(vm().state().kind(), Kind::recording);
        feed(1.0, 0.3f);
        commands.finish();
    }
};

} // namespace

TEST_F(TakeControllerTest, OnTheOnDeviceModelTheTakeWarmsItAndACancelWhilePolishingStopsIt)
{
    // Scripted on-device steps, with "apple" set as the polish provider, so polishing takes the
    // on-device route.
    useScriptedOnDeviceSteps({{"We deploy\n", std::nullopt, true}, {"We deploy the build.", std::nullopt, false}});
    auto prefs = addPreferences();
    prefs->setPolishProvider("apple");
    context().save();

    requestTake();
    ASSERT_TRUE(
        waitUntil([&] { return onDeviceModel->prewarmPrefixes().size() == 1; }, "the prompt prefix to be prewarmed"));
    EXPECT_EQ(onDeviceModel->prewarmPrefixes().size(), 1u) << "the on-device model warms as the take starts";
    // The on-device route warms one prompt prefix and loads nothing through the loader.
    EXPECT_EQ(loader.loads().size(), 0u);

    recordThenFinish();
    ASSERT_TRUE(waitUntil([&] { return coordinator.phase() == CapturePhase::polishing && onDeviceModel->isHeld(); },
                          "the polish phase with the model held"));
    ASSERT_TRUE(onDeviceModel->isHeld());
    EXPECT_EQ(router.liveEngine(), PolishEngineRouter::Engine::apple);
    commands.cancel();
    ASSERT_TRUE(waitForOuts(1));
    ASSERT_EQ(sessions().size(), 1u);
    // The cancel during polishing leaves the session with the raw transcript and a cancelled
    // fallback. The same text reaches the clipboard, and the take still counts in today's usage.
    expectFallback(*sessions()[0], transcriber->text, PolishFallbackReason::cancelled, std::nullopt);
    EXPECT_EQ(clipboard.text(), transcriber->text);
    EXPECT_EQ(today().takes, 1);
}

TEST_F(TakeControllerTest, WithoutPreferencesNothingWarmsOrPolishesAndTheTextIsPastedAndKept)
{
    requestTake();
    recordThenFinish();
    ASSERT_TRUE(waitForOuts(1));
    EXPECT_EQ(take().state(), RecordingState::done());
    EXPECT_TRUE(loader.loads().empty());
    ASSERT_EQ(sessions().size(), 1u);
    EXPECT_EQ(sessions()[0]->polishedText(), "");
    EXPECT_EQ(sessions()[0]->editedText(), transcriber->text);
    EXPECT_EQ(clipboard.text(), transcriber->text);
    clock.advance(1.0);
    // With no preferences row, automatic paste and keep-on-clipboard both act as on: the key
    // events are posted and the text stays on the clipboard.
    EXPECT_EQ(keys.posted.size(), 2u) << "automatic paste counts as on";
    EXPECT_EQ(clipboard.text(), transcriber->text) << "keep-on-clipboard counts as on";
    EXPECT_EQ(today().takes, 1);
}

TEST_F(TakeControllerTest, ATakeWhosePasteDoesNotHappenEndsWithANoticeOfWhereItsTextIs)
{
    const std::string pasteItYourself(TextDelivery::kPasteItYourself);
    const std::string notDelivered(TextDelivery::kNotDelivered);
    struct Case {
        const char* what;
        bool refusesActivation;
        std::optional<std::string> copiedBeforeTheChord;
        bool refusesClaims;
        std::size_t keys;
        std::vector<std::string> notices;
    };
    // Each case sets whether the app is activated, whether the clipboard is rewritten before the
    // paste chord and whether it refuses the text. Each then expects the number of key events, the
    // notices and the final clipboard text.
    const Case cases[] = {
        {"pasted", false, std::nullopt, false, 2, {}},
        {"the application stayed behind", true, std::nullopt, false, 0, {pasteItYourself}},
        {"another app changed the clipboard before the paste",
         false,
         "rewritten by a manager",
         false,
         0,
         {notDelivered}},
        {"the clipboard refused the text", false, std::nullopt, true, 0, {notDelivered}},
    };
    // waitForOuts counts panel outs across the whole loop, so the expected count goes up by one
    // with each case.
    int takes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        workspace.front = kEditor;
        workspace.refusesActivation = c.refusesActivation;
        // Claims are allowed while "before" is seeded. Otherwise the refusing case could not put
        // its starting text on the clipboard.
        clipboard.refusesClaims = false;
        clipboard.setText("before");
        clipboard.refusesClaims = c.refusesClaims;
        keys.posted.clear();
        notices.clear();
        requestTake();
        if (c.refusesActivation)
            workspace.front = kBrowser; // the user went on in another application, which the manager keeps in front
        recordThenFinish();
        ASSERT_TRUE(waitForOuts(++takes));
        if (!c.refusesClaims) {
            EXPECT_TRUE(notices.empty()) << "the panel closes first; the paste comes 0.15 s after";
        }
        if (c.copiedBeforeTheChord)
            clipboard.setText(*c.copiedBeforeTheChord);
        clock.advance(1.0);
        EXPECT_EQ(keys.posted.size(), c.keys);
        EXPECT_EQ(notices, c.notices);
        // The clipboard ends with the other app's text when it was rewritten, "before" when the
        // text was refused, and the transcript otherwise.
        const std::string onClipboard = c.copiedBeforeTheChord ? *c.copiedBeforeTheChord
            : c.refusesClaims                                  ? "before"
                                                               : transcriber->text;
        EXPECT_EQ(clipboard.text(), onClipboard);
    }
    // Refusal turned back off so the fixture's clipboard works normally afterwards.
    clipboard.refusesClaims = false;
}

TEST_F(TakeControllerTest, AStyleChoiceIsStoredForTheRowOrOnlySavesWithoutOne)
{
    // A failing take still brings up the picker, so style selection can be tested without
    // recording.
    microphoneGranted = false; // the take fails at once; only the picker is used here
    requestTake();
    ASSERT_TRUE(waitUntil([&] { return take().showsFailure(); }, "the take to show its failure"));
    EXPECT_EQ(take().currentStyleID(), Style::defaultStyle().id);
    int changes = 0;
    const auto watch = QObject::connect(&take(), &TakeController::changed, [&] { ++changes; });
    take().selectStyle(StyleID("email"));
    EXPECT_EQ(changes, 1);
    // Without a row, selecting still emits changed once but keeps the default style.
    EXPECT_EQ(take().currentStyleID(), Style::defaultStyle().id) << "no row to store it in";

    auto prefs = addPreferences();
    take().selectStyle(StyleID("email"));
    EXPECT_EQ(take().currentStyleID(), StyleID("email"));
    // A new container on the store file proves the choice reached the file, not just the in-memory
    // row.
    platform::ModelContainer reopened{recordSchema(), dir / "default.store"};
    ASSERT_TRUE(fetchPreferences(reopened.mainContext()));
    EXPECT_EQ(fetchPreferences(reopened.mainContext())->currentStyle(), "email");

    const auto styles = take().pickerStyles();
    ASSERT_FALSE(styles.empty());
    // The picker list ends with the verbatim style and includes the email style.
    EXPECT_EQ(styles.back().id, Style::verbatim().id);
    EXPECT_TRUE(std::any_of(styles.begin(), styles.end(), [](const Style& s) { return s.id == StyleID("email"); }));
    // The handler refers to the local changes, so the connection is removed before changes goes
    // out of scope.
    QObject::disconnect(watch);
}

TEST_F(TakeControllerTest, ATakeThePanelHasMovedOnFromNeitherHearsCommandsNorClosesThePanel)
{
    microphoneGranted = false;
    requestTake();
    const auto old = manager->currentTake();
    ASSERT_TRUE(waitUntil([&] { return old->showsFailure(); }, "the old take to show its failure"));
    ASSERT_TRUE(old->showsFailure());

    microphoneGranted = true;
    requestTake();
    ASSERT_NE(manager->currentTake(), old);
    // Requesting a new take retires the old one, which still shows its failure.
    EXPECT_TRUE(old->isRetired());
    ASSERT_TRUE(waitUntilRecording());
    ASSERT_TRUE(coordinator.isRecording());

    // The old take's late ends: no hide of the new take's panel, no change of its flags.
    old->dismissFailure();
    old->close();
    // No "out" is counted on the panel, so the old take's close did not hide the panel of the take
    // that replaced it.
    EXPECT_EQ(panel.count("out"), 0);
    EXPECT_TRUE(coordinator.isRecording());
    EXPECT_EQ(coordinator.phase(), CapturePhase::recording);

    // A pause reaches only the take that is up.
    commands.togglePause();
    ASSERT_TRUE(waitUntil([&] { return take().isPaused(); }, "the take to pause"));
    EXPECT_TRUE(take().isPaused());
    EXPECT_TRUE(old->showsFailure()) << "the old take keeps what it showed";

    commands.cancel();
    ASSERT_TRUE(waitForOuts(1));
    EXPECT_FALSE(coordinator.isRecording());
}

TEST_F(TakeControllerTest, OnAFullDiskTheTakeIsStillPastedAndItsHistoryIsSavedOnceThereIsRoom)
{
    parlane::testing::SmallDisk disk(dir / "small");
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    // The store is moved onto the small disk, and the journal beside it must be able to keep takes
    // before the disk is filled.
    store = std::make_unique<platform::ModelContainer>(recordSchema(), dir / "small" / "default.store");
    addPreferences();
    const auto journal = PendingTakeJournal::fileBeside(dir / "small" / "default.store");
    auto pending = std::make_unique<PendingTakeJournal>(journal, context());
    ASSERT_TRUE(pending->keeps());
    disk.fill();
    platform::LogCapture log;

    requestTake(true);
    recordThenFinish();
    ASSERT_TRUE(waitForOuts(1));
    EXPECT_EQ(take().state(), RecordingState::done());
    EXPECT_EQ(clipboard.text(), transcriber->text);
    EXPECT_TRUE(context().hasChanges());
    ASSERT_EQ(sessions().size(), 1u) << "the history shows the take while it waits";
    const auto messages = log.messages("history");
    // Exactly two failed history saves are logged for the one take.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& message) {
                                return message.starts_with("Could not save the take to the history: ");
                            }),
              2)
        << "its first and its last save";
    // The take waits in the journal with its final edited text while the store cannot save.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto kept = PendingTakeJournal::read(journal);
            if (!kept || kept->takes.size() != 1)
                return false;
            const auto& fields = kept->takes[0];
            return std::any_of(fields.begin(), fields.end(), [&](const auto& field) {
                return field.first == "editedText" && field.second == platform::Value(transcriber->text);
            });
        },
        "the take with its final text to wait in the journal"));
    // The journal is released before room is made, so only the context's own save writes the take.
    pending.reset();

    disk.makeRoom();
    context().save();
    EXPECT_FALSE(context().hasChanges());
    platform::ModelContainer reopened{recordSchema(), dir / "small" / "default.store"};
    const auto stored = reopened.mainContext().fetch<DictationSession>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->editedText(), transcriber->text);
    // Once there is room, one save empties the pending changes and the reopened store holds the
    // one session and one take of usage.
    EXPECT_EQ(today().takes, 1);
}

TEST_F(TakeControllerTest, TheFirstTaskKeepsItsTakeUntilTheRecorderHasStarted)
{
    requestTake();
    const std::weak_ptr<TakeController> weak = manager->currentTake();
    // The take is still requesting permission when the panel content and manager are dropped.
    ASSERT_EQ(vm().state().kind(), Kind::requestingPermission);
    panel.content.reset();
    manager.reset();
    // Only the take's first task still holds it at this point.
    EXPECT_FALSE(weak.expired()) << "the take's first task keeps it while the recorder starts";
    ASSERT_TRUE(waitUntil([&] { return weak.expired(); }, "the take to go once its start has ended"));
    // Once the start has ended, the take is freed and its recording file is deleted.
    ASSERT_TRUE(waitUntil([&] { return recordingsOnDisk().empty(); }, "the recording of the take to be deleted"));
}

TEST_F(TakeControllerTest, AFinishWhoseTakeGoesWhileTheRecorderStopsTouchesNothingOfIt)
{
    requestTake();
    ASSERT_TRUE(waitUntilRecording());
    feed(0.5, 0.3f);
    std::shared_ptr<TakeController> held = manager->currentTake();
    // The take's script, started without a hold on its controller, as a caller that does not own the take would.
    auto finish = platform::spawn([this, script = &held->run()](std::stop_token) {
        return script->stop(context(), fetchPreferences(context()));
    });
    // The stop has not returned yet, so every owner of the take is dropped while it is still
    // stopping.
    ASSERT_FALSE(finish.isFinished()) << "the recorder stops on a worker";
    panel.content.reset();
    manager.reset();
    held.reset();
    ASSERT_TRUE(waitUntil([&] { return finish.isFinished(); }, "the finish to return"));
    EXPECT_EQ(panel.count("out"), 0);
    // No panel out and no session, so the stop touched nothing of the take once it was gone.
    EXPECT_TRUE(sessions().empty()) << "the take's pipeline did not run";
    ASSERT_TRUE(waitUntil([&] { return recordingsOnDisk().empty(); }, "the recording of the take to be deleted"));
}

TEST_F(TakeControllerTest, ATakeRunOnAnotherContextKeepsItsFinalTextAndItsUsageThere)
{
    addPreferences();
    context().insert(std::make_shared<WordReplacement>("Thursday", "Thu", true, true, false));
    context().save();
    loader.book().add(ModelScript::pieces({"We deploy the Krellix build on Thursday afternoon."}));
    // Another context on the same store file.
    platform::ModelContainer other{recordSchema(), dir / "default.store"};
    auto& elsewhere = other.mainContext();

    requestTake();
    ASSERT_TRUE(waitUntilRecording());
    feed(1.0, 0.3f);
    auto stop = platform::spawn([&](std::stop_token) { return run().stop(elsewhere, fetchPreferences(elsewhere)); });
    ASSERT_TRUE(waitUntil([&] { return stop.isFinished(); }, "the take to end"));
    // No changes are left pending on the given context, so the take's last save went through it.
    EXPECT_FALSE(elsewhere.hasChanges()) << "the take's last save is the context's it was given";

    platform::ModelContainer reopened{recordSchema(), dir / "default.store"};
    const auto stored = reopened.mainContext().fetch<DictationSession>();
    ASSERT_EQ(stored.size(), 1u);
    // The word replacement turns "Thursday" into "Thu" in both the polished and the edited text.
    EXPECT_EQ(stored[0]->polishedText(), "We deploy the Krellix build on Thu afternoon.");
    EXPECT_EQ(stored[0]->editedText(), "We deploy the Krellix build on Thu afternoon.");
    const auto days = reopened.mainContext().fetch<UsageDay>();
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0]->takes(), 1);
    // The eight words are those of the final text, "We deploy the Krellix build on Thu afternoon."
    EXPECT_EQ(days[0]->words(), 8);
}
