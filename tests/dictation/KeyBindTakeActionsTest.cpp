// The key-bind actions that reach the take road: the start chords against the panel manager and the coordinator,
// and "Re-polish last" through the real store, polish service (scripted models) and delivery.
#include "support/dictation/TakeRoadFixture.h"
#include "support/ChildTest.h"
#include "support/ThreadLimit.h"
#include "support/WaitUntil.h"
#include "support/polish/ScriptedLocalPolish.h"

#include "dictation/AppleTranscriptionService.h"
#include "dictation/SessionViewModel.h"
#include "dictation/TakeCommands.h"
#include "dictation/TranscriptionService.h"
#include "model/DictationSession.h"
#include "platform/async/MainThread.h"
#include "platform/async/Worker.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace parlane;
using parlane::testing::ModelScript;
using parlane::testing::ScriptedStep;
using parlane::testing::ScriptGate;
using parlane::testing::takeRewrite;
using parlane::testing::takeTranscript;
using parlane::testing::waitUntil;

namespace {

// One paste: the down and up of the paste chord as the fake key poster records them.
const std::vector<std::string> kOnePaste{"paste down", "paste up"};

class KeyBindTakeActions : public parlane::testing::TakeRoadFixture {
protected:
    // Waits for any re-polish to release its holder before the fixture's members go, so no run
    // outlives what it uses.
    ~KeyBindTakeActions() override
    {
        EXPECT_TRUE(
            waitUntil([this] { return commands.repolishing() == nullptr; }, "the re-polish to let go of its holder"));
    }

    // A stored take polished once already, `minutesAgo` old.
    std::shared_ptr<DictationSession> storedTake(const std::string& raw, int minutesAgo)
    {
        // Both text fields after the raw transcript hold "An earlier polish.", so a test can tell
        // an untouched record from a re-polished one.
        auto record =
            std::make_shared<DictationSession>(platform::Uuid::random(),
                                               std::chrono::system_clock::now() - std::chrono::minutes(minutesAgo), 4.0,
                                               std::nullopt, raw, "An earlier polish.", "An earlier polish.",
                                               "stt-model", std::nullopt, "en", std::vector<std::string>{}, false);
        context().insert(record);
        context().save();
        return record;
    }
    // The re-polish chord, run against the fixture's real store.
    void repolish() { commands.repolishLast(*store); }
    // The next run writes half of the rewrite, waits at the gate, then writes the rest.
    std::shared_ptr<ScriptGate> scriptRewriteHeldHalfway()
    {
        // The gate lets a test act while the polish is mid-run; the tests expect the record to
        // hold takeRewrite once the gate opens.
        auto gate = std::make_shared<ScriptGate>();
        ModelScript script = ModelScript::pieces({"We could meet on Thursday afternoon, "});
        script.steps.push_back(ScriptedStep::stall(gate));
        script.steps.push_back(ScriptedStep::piece("at the office."));
        loader.book().add(script);
        return gate;
    }
};

TEST_F(KeyBindTakeActions, AStartChordStartsATakeWithItsFlagAndEitherChordStopsItWhateverItsMode)
{
    addPreferences();
    struct Case {
        const char* what;
        bool startTranscriptOnly;
        bool stopTranscriptOnly;
    };
    // Each case starts with one chord and stops with the other. The stop works either way, and the
    // take keeps the mode of the chord that started it.
    for (const Case& c : {Case{"dictation, stopped by the transcript-only chord", false, true},
                          Case{"transcript-only, stopped by the dictation chord", true, false}}) {
        SCOPED_TRACE(c.what);
        // Counts are read at the start of each case because the fixture, its panel and its
        // counters carry over from the first case to the second.
        const int shows = panel.count("content");
        const int stops = stopsAsked;
        const int outs = panel.count("out");
        workspace.front = kEditor;
        commands.toggle(*store, c.startTranscriptOnly);
        EXPECT_EQ(panel.count("content"), shows + 1) << "the panel manager showed one take";
        EXPECT_TRUE(coordinator.isRecording());
        EXPECT_EQ(coordinator.skipPolish(), c.startTranscriptOnly);
        EXPECT_EQ(coordinator.previousCallerApp(), kEditor) << "the application in front at the chord";
        EXPECT_EQ(stopsAsked, stops);

        // Feeding must wait until the recorder really records; one second of input at 0.3 then
        // gives the take audio to store.
        ASSERT_TRUE(waitUntilRecording());
        feed(1.0, 0.3f);
        workspace.front = kBrowser;
        commands.toggle(*store, c.stopTranscriptOnly);
        EXPECT_EQ(stopsAsked, stops + 1);
        EXPECT_EQ(panel.count("content"), shows + 1) << "no second take";
        EXPECT_EQ(coordinator.skipPolish(), c.startTranscriptOnly) << "the mode stays";
        // The panel orders out once the take has ended, and only then is the stored record checked
        // for whether polish was skipped.
        ASSERT_TRUE(waitForOuts(outs + 1));
        ASSERT_EQ(panel.count("out"), outs + 1);
        const auto record = TakeCommands::latestSession(*store);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->polishSkipped(), c.startTranscriptOnly);
    }
}

TEST_F(KeyBindTakeActions, RepolishLastDoesNothingInItsQuietCases)
{
    const auto older = storedTake(takeTranscript, 10);
    const auto newest = storedTake(takeTranscript, 1);
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    // The cases build on each other. The second adds preferences and fakes a running take, and the
    // third ends that take and stores an empty newest take, so the list order matters. phases is
    // cleared in each arrange so its own setPhase calls are not counted.
    const std::vector<Case> cases{
        {"no preferences record", [] {}},
        {"a take is up",
         [&] {
             addPreferences();
             coordinator.setIsRecording(true);
             coordinator.setPhase(CapturePhase::recording);
             phases.clear();
         }},
        {"an empty raw transcript on the newest take, an older one with text",
         [&] {
             coordinator.setIsRecording(false);
             coordinator.setPhase(CapturePhase::idle);
             phases.clear();
             storedTake("", 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        repolish();
        // Advancing past the delivery delays and draining the main queue gives any late work a
        // chance to show before the checks.
        clock.advance(1.0);
        platform::drainMainQueue();
        EXPECT_EQ(commands.repolishing(), nullptr);
        EXPECT_TRUE(phases.empty()) << "the phase is not moved";
        EXPECT_EQ(loader.book().started(), 0);
        // No delivery ran, so the clipboard still holds the fixture's starting text.
        EXPECT_EQ(clipboard.text(), "old clip");
        EXPECT_TRUE(keys.posted.empty());
        // newest is the take from one minute ago, not the empty take the third case stores, and it
        // keeps its earlier polish.
        EXPECT_EQ(newest->editedText(), "An earlier polish.");
        EXPECT_EQ(older->editedText(), "An earlier polish.");
    }
}

TEST_F(KeyBindTakeActions, RepolishLastDeliversToTheApplicationInFrontAtTheChord)
{
    addPreferences(); // automatic paste unset (on), keep-on-clipboard off
    storedTake("an older take with other words", 10);
    const auto take = storedTake(takeTranscript, 1);
    const auto gate = scriptRewriteHeldHalfway();

    workspace.front = kEditor;
    // The re-polish picks the newest stored take, not the older one with other words.
    repolish();
    ASSERT_NE(commands.repolishing(), nullptr);
    EXPECT_EQ(commands.repolishing()->session(), take);
    EXPECT_TRUE(commands.repolishing()->isPolishing());
    // The coordinator moves to polishing for the run and back to idle at its end, as phases
    // confirms below.
    EXPECT_EQ(coordinator.phase(), CapturePhase::polishing);

    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }, "the polish to reach the gate"));
    // The front application changes while the polish is held at the gate, so delivery must go to
    // the application recorded at the chord.
    workspace.front = kBrowser;
    gate->open();
    ASSERT_TRUE(
        waitUntil([this] { return commands.repolishing() == nullptr; }, "the re-polish to let go of its holder"));
    ASSERT_EQ(commands.repolishing(), nullptr);

    EXPECT_EQ(take->editedText(), takeRewrite);
    EXPECT_EQ(take->polishDidFallBack(), false);
    EXPECT_FALSE(context().hasChanges()) << "saved";
    EXPECT_EQ(phases, (std::vector<CapturePhase>{CapturePhase::polishing, CapturePhase::idle}));
    EXPECT_EQ(clipboard.text(), takeRewrite);
    EXPECT_EQ(workspace.front, kEditor) << "the application in front at the chord, not the one in front now";
    clock.advance(TextDelivery::kPasteDelaySeconds);
    EXPECT_EQ(keys.posted, kOnePaste);
    clock.advance(TextDelivery::kRestoreDelaySeconds);
    // With keep-on-clipboard off, the restore puts the original text back after the restore delay.
    EXPECT_EQ(clipboard.text(), "old clip") << "keep-on-clipboard is off";
}

TEST_F(KeyBindTakeActions, ANewerRepolishSupersedesTheRunningOne)
{
    addPreferences();
    const auto take = storedTake(takeTranscript, 1);
    // The first script stalls at the gate; the second, a complete rewrite, serves the re-polish
    // that replaces it.
    auto gate = std::make_shared<ScriptGate>();
    ModelScript first = ModelScript::pieces({"A first rewrite that never ends, "});
    first.steps.push_back(ScriptedStep::stall(gate));
    first.steps.push_back(ScriptedStep::piece("and so on."));
    loader.book().add(first);
    loader.book().add(ModelScript::pieces({takeRewrite}));

    workspace.front = kEditor;
    repolish();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }, "the polish to reach the gate"));
    const auto older = commands.repolishing();
    ASSERT_NE(older, nullptr);

    // The second chord cancels the running re-polish and starts a new one.
    repolish();
    EXPECT_NE(commands.repolishing(), older);
    EXPECT_TRUE(older->polishTask().isCancelled());
    ASSERT_TRUE(waitUntil([&] { return commands.repolishing() == nullptr && older->polishTask().isFinished(); },
                          "the older re-polish to end"));
    // Opened only after the older run is finished, so the stalled script can end and the service
    // go idle, without its text reaching the record.
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !localService->isPolishing(); }, "the polish service to go idle"));
    platform::drainMainQueue();

    EXPECT_EQ(take->editedText(), takeRewrite) << "the record holds the second outcome";
    EXPECT_EQ(take->polishDidFallBack(), false);
    EXPECT_EQ(take->polishFallbackReason(), std::nullopt);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(phases, (std::vector<CapturePhase>{CapturePhase::polishing, CapturePhase::idle}));
    EXPECT_EQ(clipboard.text(), takeRewrite);
    clock.advance(TextDelivery::kPasteDelaySeconds + TextDelivery::kRestoreDelaySeconds);
    // Advancing past both delays shows the cancelled run delivered nothing: one paste in all.
    EXPECT_EQ(keys.posted, kOnePaste) << "exactly one delivery";
}

TEST_F(KeyBindTakeActions, ATakeStartedDuringARepolishKeepsItsPhase)
{
    addPreferences();
    storedTake(takeTranscript, 1);
    const auto gate = scriptRewriteHeldHalfway();

    repolish();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }, "the polish to reach the gate"));
    // A transcript-only take starts while the re-polish waits at the gate.
    commands.toggle(*store, true);
    ASSERT_TRUE(waitUntilRecording());
    ASSERT_EQ(coordinator.phase(), CapturePhase::recording);
    gate->open();
    ASSERT_TRUE(
        waitUntil([this] { return commands.repolishing() == nullptr; }, "the re-polish to let go of its holder"));
    EXPECT_EQ(coordinator.phase(), CapturePhase::recording) << "the re-polish's end leaves the take's phase";
    EXPECT_EQ(clipboard.text(), takeRewrite) << "its result is still delivered";
    // The take is stopped with the other chord, and the test waits for the panel to order out
    // once.
    commands.toggle(*store, false);
    ASSERT_TRUE(waitForOuts(1));
}

// Run by the next test as a process of its own, whose address space it may limit.
class KeyBindTakeActionsChild : public KeyBindTakeActions {};

// The services behind the engine-less transcriber are built before the limit is set, so only the
// chord's own work meets the limit.
TEST_F(KeyBindTakeActionsChild, DISABLED_TheRecordChordMeetsAThreadLimit)
{
    addPreferences();
    TranscriptionService parakeet(clock, library);
    AppleTranscriptionService appleSpeech(systemEngines.transcriber);
    const auto noEngine = std::make_shared<LiveTranscriber>(parakeet, appleSpeech, registry);
    platform::joinWorkers(); // no worker runs, and none can be made below
    {
        const parlane::testing::ThreadLimit limit;
        // As on this system, where no speech engine runs.
        takeTranscriber = noEngine;
        commands.toggle(*store, false);
        // With no engine the take shows a failure with its own title.
        ASSERT_TRUE(take().showsFailure());
        EXPECT_EQ(take().failure()->title, "No speech engine can run");

        // With the transcriber override cleared, each chord fails at the recording start instead,
        // as the failure title below shows.
        takeTranscriber = nullptr;
        // Run twice, once after the engine-less failure and once after a recording failure, each
        // chord replacing the take before it.
        for (const char* what : {"after the refused take", "after a failed one"}) {
            SCOPED_TRACE(what);
            const std::weak_ptr<TakeController> earlier = manager->currentTake();
            commands.toggle(*store, false);
            // The take it replaced goes, its recorder let go with no worker thread to do it on.
            EXPECT_TRUE(waitUntil([&] { return earlier.expired(); }, "the earlier take to go"));
            ASSERT_TRUE(waitUntil([&] { return take().showsFailure(); }, "the take to fail"));
            // The reason is the message of the system error from the failed start.
            EXPECT_EQ(take().failure(), (TakeFailure{"Couldn't start recording", "Resource temporarily unavailable"}));
            EXPECT_FALSE(coordinator.isRecording());
        }
        // Neither failed start left a recording file on disk.
        EXPECT_TRUE(recordingsOnDisk().empty());
    }
    // Threads can be made again: the chord records.
    commands.toggle(*store, false);
    ASSERT_TRUE(waitUntilRecording());
    EXPECT_EQ(vm().state(), RecordingState::recording());
    feed(1.0, 0.3f);
    commands.toggle(*store, false);
    ASSERT_TRUE(waitForOuts(1));
    // Only the take made after the limit ended was stored.
    EXPECT_EQ(sessions().size(), 1u);
    std::cout << "ended" << std::endl;
}

} // namespace

// The record chord while the system makes no more threads (a process limit): the take says why it can't record,
// nothing is left behind, and once threads can be made the chord records.
TEST(KeyBindTakeActionsUnderALimit, TheRecordChordFailsTheTakeWithItsReasonAndTheProgramGoesOn)
{
    // Runs the disabled test in its own process and passes only if it printed "ended" and exited
    // successfully.
    parlane::testing::ChildTest child("KeyBindTakeActionsChild.DISABLED_TheRecordChordMeetsAThreadLimit", {});
    EXPECT_FALSE(child.waitFor("ended").empty()) << child.output();
    EXPECT_TRUE(child.endsWithSuccess()) << child.output();
}
