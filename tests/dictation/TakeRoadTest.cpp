/*
 * Drives whole dictation takes through the fixture's fakes for the panel, coach mark, clipboard,
 * workspace, key poster, microphone gate, transcriber and polish loader, with a manual clock
 * behind every timer. Each test requests a take and feeds audio. It then follows the take through
 * recording, transcription, polish, paste delivery, the stored record and the day's usage figures,
 * or through a cancel, a failure or a refusal. Main-queue work runs only when a test drains the
 * queue or waits, so checks come after a drain or a waitUntil.
 */
#include "support/dictation/TakeRoadFixture.h"

#include "catalog/ModelRegistry.h"
#include "dictation/AppleTranscriptionService.h"
#include "dictation/KeyBind.h"
#include "dictation/TranscriptionService.h"
#include "model/DictationSession.h"
#include "model/RecordSchema.h"
#include "model/WordReplacement.h"
#include "platform/async/MainThread.h"
#include "platform/async/Worker.h"
#include "platform/coreml/CoreMLRuntime.h"
#include "speech/recognizer/AsrModels.h"
#include "support/speech/SyntheticParakeetSet.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace parlane;
using Kind = RecordingState::Kind;
using parlane::testing::ModelScript;
using parlane::testing::ScriptedStep;
using parlane::testing::waitUntil;

namespace {

class TakeRoad : public parlane::testing::TakeRoadFixture {
protected:
    // Drains the main queue first, because the coordinator switches the in-take key binds on a
    // later turn. Returns true only when every bind is enabled, and true for an empty list.
    bool inTakeBindsEnabled()
    {
        platform::drainMainQueue(); // the coordinator switches them on a later turn
        bool all = true;
        for (const auto& bind : KeyBind::inTake())
            all = all && kit.isEnabled(bind.name);
        return all;
    }

    // Records a tone, then quiet until the silence monitor stops the take; waits for the panel to go out.
    void speakUntilSilenceStops(int outs)
    {
        // The silence monitor must stop the take between 2.0 and 2.1 seconds of quiet after 1.5
        // seconds of tone. Here outs is the running total of panel dismissals expected in the test
        // so far.
        ASSERT_TRUE(waitUntilRecording());
        ASSERT_EQ(vm().state().kind(), Kind::recording);
        feed(1.5, 0.3f);
        const double quiet = feedQuietUntilStop();
        EXPECT_GE(quiet, 2.0 - 1e-9) << "two seconds of quiet after speech end the take";
        EXPECT_LE(quiet, 2.1 + 1e-9);
        ASSERT_TRUE(waitForOuts(outs));
        ASSERT_EQ(panel.count("out"), outs);
    }

    // A second of speech, then the finish; the transcriber keeps the take waiting.
    void finishIntoATranscriberThatHolds()
    {
        transcriber->holding = true;
        // Counting transcriptions before the take lets the wait below match the one this take
        // starts, whatever earlier takes in the same test ran.
        const size_t transcriptions = transcriber->fileSeconds.size();
        requestTake();
        ASSERT_TRUE(waitUntilRecording());
        feed(1.0, 0.3f);
        commands.finish();
        ASSERT_TRUE(waitUntil([&] { return transcriber->fileSeconds.size() == transcriptions + 1; },
                              "the transcription to start"));
        ASSERT_EQ(coordinator.phase(), CapturePhase::transcribing);
    }

    std::shared_ptr<DictationSession> newest()
    {
        // Picks the record with the latest creation time. With equal times the first one seen is
        // kept, and with no records the result is null.
        std::shared_ptr<DictationSession> latest;
        for (const auto& record : sessions())
            if (!latest || record->createdAt() > latest->createdAt())
                latest = record;
        return latest;
    }
};

// This text has eight words, which the day's word totals below count.
const std::string kFinal = "We deploy the Krellix build on Thu afternoon.";

} // namespace

TEST_F(TakeRoad, FromTheChordToThePastedTextTheRecordAndTheDaysFigures)
{
    addPreferences();
    // The replacements turn krellix into Krellix and Thursday into Thu, and the scripted polish
    // answer misspells the name. The stored text therefore shows the dictionary fix and the
    // replacements applied to the polished answer.
    context().insert(std::make_shared<WordReplacement>("krellix", "Krellix", true, false, true));
    context().insert(std::make_shared<WordReplacement>("Thursday", "Thu", true, true, false));
    context().save();
    loader.book().add(ModelScript::pieces({"We deploy the Crelix build on Thursday afternoon."}));

    requestTake();
    // Opening a take puts the panel up in this order, and the coach mark is anchored under the
    // placed panel.
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"ensure", "content", "place", "front"}));
    EXPECT_EQ(panel.content, manager->currentTake());
    EXPECT_EQ(coachMark.calls, std::vector<std::string>{"show"});
    EXPECT_EQ(coachMark.anchors, std::vector<QRect>{QRect(412, 40, 200, 36)}) << "under the placed panel";
    EXPECT_EQ(coordinator.previousCallerApp(), kEditor);
    EXPECT_TRUE(coordinator.isRecording());
    EXPECT_TRUE(inTakeBindsEnabled());
    // The style's local model is loaded while the take records, before any polish is asked for.
    ASSERT_TRUE(waitUntil([&] { return loader.loads().size() == 1; }, "the model to be loaded"));
    ASSERT_EQ(loader.loads().size(), 1u) << "the Style's local model warms while the take records";
    EXPECT_EQ(loader.loads()[0].file.filename(), "m.gguf");

    speakUntilSilenceStops(1);
    EXPECT_EQ(take().state(), RecordingState::done());
    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_FALSE(inTakeBindsEnabled());
    EXPECT_EQ(coachMark.calls, (std::vector<std::string>{"show", "out"}));
    // The coordinator's phases run through recording, transcribing, polishing and back to idle in
    // that order.
    EXPECT_EQ(phases, (std::vector<CapturePhase>{CapturePhase::recording, CapturePhase::transcribing,
                                                 CapturePhase::polishing, CapturePhase::idle}));

    // The transcriber got the trimmed recording: the tone and a quarter second of the quiet after it.
    EXPECT_TRUE(transcriber->formatFaults.empty()) << transcriber->formatFaults.front();
    ASSERT_EQ(transcriber->fileSeconds.size(), 1u);
    // 1.5 s of tone plus the kept quarter second of quiet gives 1.75, with 0.05 s of slack.
    EXPECT_NEAR(transcriber->fileSeconds[0], 1.75, 0.05);
    EXPECT_TRUE(recordingsOnDisk().empty());

    // Saved with the corrected transcript, the accepted polish and the after-polish entry.
    platform::ModelContainer reopened{recordSchema(), dir / "default.store"};
    const auto stored = reopened.mainContext().fetch<DictationSession>();
    ASSERT_EQ(stored.size(), 1u);
    // The raw transcript stays as the transcriber heard it, and only the polished and edited text
    // carry Krellix and Thu.
    EXPECT_EQ(stored[0]->rawTranscript(), "we deploy the krellix build on thursday afternoon");
    EXPECT_EQ(stored[0]->polishedText(), kFinal);
    EXPECT_EQ(stored[0]->editedText(), kFinal);
    EXPECT_EQ(stored[0]->polishDidFallBack(), false);
    EXPECT_FALSE(stored[0]->audioFileURL());
    EXPECT_NEAR(stored[0]->duration(), 1.75, 0.05);
    // The day's figures are on disk with it.
    const auto days = reopened.mainContext().fetch<UsageDay>();
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0]->words(), 8);
    EXPECT_EQ(days[0]->takes(), 1);

    // Delivered: the text at once, one paste chord 0.15 s after the activation, the old text back at 0.65 s.
    EXPECT_EQ(clipboard.text(), kFinal);
    EXPECT_EQ(workspace.activations, 1);
    // Steps of the manual clock pin the timings. At 0.149 s nothing is posted, at 0.150 s the
    // paste goes down and up, at 0.649 s the clipboard still holds the text, and at 0.650 s the
    // earlier clip is back.
    clock.advance(0.149);
    EXPECT_TRUE(keys.posted.empty());
    clock.advance(0.001);
    EXPECT_EQ(keys.posted, (std::vector<std::string>{"paste down", "paste up"}));
    clock.advance(0.499);
    EXPECT_EQ(clipboard.text(), kFinal);
    clock.advance(0.001);
    EXPECT_EQ(clipboard.text(), "old clip");

    const auto first = today();
    EXPECT_EQ(first.words, 8);
    EXPECT_EQ(first.takes, 1);
    EXPECT_NEAR(first.seconds, stored[0]->duration(), 1e-9);

    // A second take gets a new controller and adds to the day.
    const auto* firstTake = manager->currentTake().get();
    requestTake();
    EXPECT_NE(manager->currentTake().get(), firstTake);
    // The second take adds eight more words for 16, and the day's seconds roughly double.
    speakUntilSilenceStops(2);
    const auto second = today();
    EXPECT_EQ(second.words, 16);
    EXPECT_EQ(second.takes, 2);
    EXPECT_NEAR(second.seconds, 2 * first.seconds, 0.05);
    EXPECT_EQ(sessions().size(), 2u);
}

TEST_F(TakeRoad, AFinishRunsOnceAndIsIgnoredWhileTheMicrophoneIsAskedWhereACancelEndsTheTake)
{
    addPreferences();
    requestTake();
    ASSERT_TRUE(waitUntilRecording());
    feed(1.0, 0.3f);
    commands.finish();
    // The repeated finish while stopping is ignored. There is one transcription, one record, one
    // paste (a down and an up key event) and one counted take.
    commands.finish();
    EXPECT_TRUE(take().isStopping());
    ASSERT_TRUE(waitForOuts(1));
    clock.advance(1.0);
    EXPECT_EQ(transcriber->fileSeconds.size(), 1u);
    EXPECT_EQ(sessions().size(), 1u);
    EXPECT_EQ(keys.posted.size(), 2u) << "one paste";
    EXPECT_EQ(today().takes, 1);

    // Holding the gate parks the next take in its permission request. The arrival count from
    // before identifies this probe.
    const int probes = microphoneGate.arrivals();
    microphoneGate.hold();
    requestTake();
    ASSERT_TRUE(waitUntil([&] { return microphoneGate.arrivals() == probes + 1; }, "the permission probe"));
    EXPECT_EQ(take().state(), RecordingState::requestingPermission());
    // A finish before recording has begun leaves the take asking for permission. Only the cancel
    // ends it and takes the panel out.
    commands.finish();
    platform::drainMainQueue();
    EXPECT_FALSE(take().isStopping());
    EXPECT_EQ(take().state(), RecordingState::requestingPermission());
    commands.cancel();
    ASSERT_TRUE(waitForOuts(2));
    EXPECT_EQ(take().state(), RecordingState::idle());
    EXPECT_FALSE(coordinator.isRecording());

    // Releasing the gate lets the late permission answer start the recorder. The test then waits
    // for the input to stop again and checks that no recording file or extra record is left.
    microphoneGate.letGo();
    platform::joinWorkers();
    ASSERT_TRUE(waitUntil([&] { return !input->isRunning(); }, "the input to stop"));
    platform::joinWorkers();
    EXPECT_FALSE(input->isRunning()) << "the recorder that started late was stopped";
    EXPECT_TRUE(recordingsOnDisk().empty());
    EXPECT_EQ(sessions().size(), 1u);
    EXPECT_EQ(panel.count("out"), 2);
}

TEST_F(TakeRoad, CancelWhileTranscribingKeepsNothingAndWhilePolishingDeliversTheTranscript)
{
    addPreferences();
    finishIntoATranscriberThatHolds();
    // Cancelling while the transcriber holds discards the take: no record, no activation or paste,
    // the clipboard untouched and no usage counted.
    commands.cancel();
    ASSERT_TRUE(waitForOuts(1));
    EXPECT_EQ(take().state(), RecordingState::idle());
    EXPECT_TRUE(sessions().empty());
    EXPECT_EQ(clipboard.text(), "old clip");
    EXPECT_EQ(workspace.activations, 0);
    EXPECT_EQ(today().takes, 0);
    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_TRUE(recordingsOnDisk().empty());

    transcriber->holding = false;
    // A cancel during a stalled polish still delivers. The transcript is saved with the cancelled
    // reason, pasted after 0.15 s and counted as eight words.
    const auto stall = finishIntoAStalledPolish();
    ASSERT_TRUE(stall && stall->isWaiting());
    commands.cancel();
    ASSERT_TRUE(waitForOuts(2));
    const auto record = newest();
    ASSERT_TRUE(record);
    expectFallback(*record, transcriber->text, PolishFallbackReason::cancelled, std::nullopt);
    EXPECT_EQ(clipboard.text(), transcriber->text);
    clock.advance(0.15);
    EXPECT_EQ(keys.posted.size(), 2u);
    EXPECT_EQ(today().takes, 1);
    EXPECT_EQ(today().words, 8);
}

TEST_F(TakeRoad, ATranscriberThatNeverAnswersFailsAfter150SecondsAndKeepsThePanelUntilDismissed)
{
    addPreferences();
    finishIntoATranscriberThatHolds();
    EXPECT_EQ(take().refitToken(), "capture");
    const int refits = panel.count("refit");

    // At 149.9 s the take is still processing. The last 0.1 s reaches the 150 s deadline, and the
    // failure appears.
    clock.advance(149.9);
    platform::drainMainQueue();
    EXPECT_EQ(take().state(), RecordingState::processing());
    clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return take().showsFailure(); }, "the take to show its failure"));
    ASSERT_TRUE(take().showsFailure());
    const TakeFailure expected{"Couldn't transcribe this take",
                               "The speech engine didn't answer in 150 seconds. Try again; if it keeps happening, "
                               "pick another model on the Models screen."};
    EXPECT_EQ(take().failure(), expected);
    // The refit token follows the state: capture while working, the failure's cause while it
    // shows, and capture again once dismissed.
    EXPECT_EQ(take().refitToken(), expected.cause);
    EXPECT_EQ(panel.count("refit"), refits + 1) << "the panel refits to the failure";
    EXPECT_EQ(panel.count("out"), 0) << "the failure stays up";
    EXPECT_FALSE(take().isStopping());
    EXPECT_FALSE(coordinator.isRecording());

    // While the failure is up, pause, finish and cancel change nothing and start no new
    // transcription. Only dismissFailure clears it.
    commands.togglePause();
    commands.finish();
    commands.cancel();
    platform::drainMainQueue();
    EXPECT_EQ(take().failure(), expected);
    EXPECT_EQ(panel.count("out"), 0);
    EXPECT_EQ(transcriber->fileSeconds.size(), 1u);

    take().dismissFailure();
    EXPECT_EQ(take().state(), RecordingState::idle());
    EXPECT_EQ(take().refitToken(), "capture");
    EXPECT_EQ(panel.count("out"), 1);
    // A failed take leaves nothing behind: clipboard, activations, usage, records and recordings
    // are all unchanged.
    EXPECT_EQ(clipboard.text(), "old clip");
    EXPECT_EQ(workspace.activations, 0);
    EXPECT_EQ(today().takes, 0);
    EXPECT_TRUE(sessions().empty());
    EXPECT_TRUE(recordingsOnDisk().empty());
}

TEST_F(TakeRoad, ADeniedMicrophoneFailsEachTakeAlertsOnceAndUsageIgnoresBadDurations)
{
    addPreferences();
    // With the microphone denied, each request fails into a fresh take, yet the alert is shown
    // only once across both.
    microphoneGranted = false;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        requestTake();
        EXPECT_EQ(panel.count("content"), attempt) << "a failed take is replaced by the next one";
        ASSERT_TRUE(waitUntil([&] { return take().showsFailure(); }, "the take to show its failure"));
        ASSERT_TRUE(take().failure());
        EXPECT_EQ(take().failure()->title, "No microphone could be opened");
        EXPECT_FALSE(coordinator.isRecording());
        EXPECT_EQ(panel.count("out"), 0);
        platform::drainMainQueue();
    }
    EXPECT_EQ(microphoneAlerts, 1);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Bad durations still count as takes and words but add no seconds. Four takes of three words
    // plus one of two give 5 takes, 14 words and 2.5 seconds.
    for (const double duration : {-1.0, 0.0, infinity, nan})
        UsageLedger::recordTake(context(), "three small words", duration);
    UsageLedger::recordTake(context(), "two words", 2.5);
    const auto totals = today();
    EXPECT_EQ(totals.takes, 5);
    EXPECT_EQ(totals.words, 14);
    EXPECT_DOUBLE_EQ(totals.seconds, 2.5);
}

TEST_F(TakeRoad, AShowDuringATakeOnlyRefrontsAndATranscriptOnlyTakeWarmsNothingAndStaysVerbatim)
{
    addPreferences();
    requestTake();
    const auto first = manager->currentTake();
    ASSERT_TRUE(waitUntilRecording());
    ASSERT_TRUE(waitUntil([&] { return loader.loads().size() == 1; }, "the model to be loaded"));

    workspace.front = kBrowser;
    // A show while a take records only refronts the panel: the show and the second request each
    // add one front. The take and its target app stay the first ones, and no second coach mark
    // appears.
    manager->show(*store, kBrowser);
    requestTake();
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"ensure", "content", "place", "front", "front", "front"}));
    EXPECT_EQ(manager->currentTake(), first);
    EXPECT_EQ(coordinator.previousCallerApp(), kEditor) << "the first caller stays the target";
    EXPECT_EQ(coachMark.calls.size(), 1u);

    // Pause and resume while recording; the pause shows instead of the levels.
    commands.togglePause();
    ASSERT_TRUE(waitUntil([&] { return take().isPaused(); }, "the take to pause"));
    EXPECT_TRUE(take().isPaused());
    // Pausing moves the coordinator to paused, and resuming moves it back to recording.
    EXPECT_EQ(coordinator.phase(), CapturePhase::paused);
    commands.togglePause();
    ASSERT_TRUE(waitUntil([&] { return !take().isPaused(); }, "the take to resume"));
    EXPECT_EQ(coordinator.phase(), CapturePhase::recording);

    commands.cancel();
    ASSERT_TRUE(waitForOuts(1));
    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_EQ(coachMark.calls, (std::vector<std::string>{"show", "out"}));
    EXPECT_TRUE(sessions().empty());

    // Passing true asks for a transcript-only take. Polish is skipped, so no new load or run
    // starts, the record uses the verbatim style and the clipboard gets the raw transcript. The
    // skip flag clears when the take ends.
    requestTake(true);
    EXPECT_NE(manager->currentTake(), first);
    EXPECT_TRUE(coordinator.skipPolish());
    EXPECT_EQ(coordinator.previousCallerApp(), kBrowser);
    speakUntilSilenceStops(2);
    EXPECT_EQ(loader.loads().size(), 1u) << "nothing warmed for a transcript-only take";
    EXPECT_EQ(loader.book().started(), 0);
    ASSERT_EQ(sessions().size(), 1u);
    EXPECT_EQ(sessions()[0]->styleID(), "verbatim");
    EXPECT_EQ(sessions()[0]->polishSkipped(), true);
    EXPECT_EQ(clipboard.text(), transcriber->text);
    EXPECT_FALSE(coordinator.skipPolish());
    EXPECT_EQ(phases.back(), CapturePhase::idle);
}

TEST_F(TakeRoad, OnTheTinyModelATakeEndsWithTheRewriteOrTheTranscriptAndItsReason)
{
    useTinyModel();
    makeManager(coachMark); // its takes run on the new local service
    auto prefs = addPreferences();
    // The chosen tiny model is saved before the take so the take can read it.
    prefs->setSelectedPolishModelID(tinyModelID);
    context().save();
    requestTake();
    speakUntilSilenceStops(1);
    EXPECT_EQ(take().state(), RecordingState::done());
    ASSERT_EQ(sessions().size(), 1u);
    // Either the rewrite or the transcript with its reason is acceptable, and the clipboard holds
    // whichever text was kept.
    expectAcceptedOrTranscript(*sessions()[0], transcriber->text);
    EXPECT_EQ(sessions()[0]->polishModelID(), tinyModelID);
    EXPECT_EQ(clipboard.text(), sessions()[0]->editedText());
}

TEST_F(TakeRoad, ATakeNoEngineCanHearIsRefusedInThePanelBeforeTheMicrophoneOpens)
{
    addPreferences(); // no speech engine chosen
    // Builds a transcriber on the services with no engine chosen and none able to run here. The
    // take is refused before the input ever starts.
    TranscriptionService parakeet(clock, library);
    AppleTranscriptionService appleSpeech(systemEngines.transcriber);
    takeTranscriber = std::make_shared<LiveTranscriber>(parakeet, appleSpeech, registry);
    requestTake();
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"ensure", "content", "place", "front", "refit"}))
        << "the panel fits the failure layout";
    ASSERT_TRUE(take().showsFailure());
    EXPECT_EQ(take().failure()->title, "No speech engine can run") << "none can run on this system";
    EXPECT_EQ(take().failure()->cause,
              "No speech engine runs on this computer, so dictation can't start; polishing, "
              "Styles, the dictionary and history still work.");
    // No coach mark is shown over the refusal.
    EXPECT_EQ(std::count(coachMark.calls.begin(), coachMark.calls.end(), "show"), 0)
        << "the Style hint would cover the cause";
    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_EQ(input->startCount(), 0);
    EXPECT_EQ(levelsSeen, 0);
    EXPECT_TRUE(recordingsOnDisk().empty());
    EXPECT_TRUE(sessions().empty());

    // Dismissing the refusal takes the panel out.
    take().dismissFailure();
    ASSERT_TRUE(waitForOuts(1));
    EXPECT_EQ(panel.count("out"), 1);
}

TEST_F(TakeRoad, TheRealTranscriptionServiceReadsTheTakeOnTheSyntheticParakeetSet)
{
    // Token ids of 200 and more: each block is loud enough to count as voice.
    std::vector<int> tokens;
    std::string words;
    std::string vocabulary = R"({"0": "<unk>")";
    // Ids 200 through 219 give twenty tokens. Each id maps in the vocabulary to its word behind
    // the ▁ prefix, so the expected transcript is w200 through w219 separated by spaces.
    for (int id = 200; id < 220; ++id) {
        tokens.push_back(id);
        words += (words.empty() ? "w" : " w") + std::to_string(id);
        vocabulary += ", \"" + std::to_string(id) + "\": \"▁w" + std::to_string(id) + "\"";
    }
    vocabulary += "}";
    parlane::testing::SyntheticParakeetSet models;
    // The synthetic model files are written to the library's default cache directory for this
    // model version, so the service finds them there.
    parlane::testing::SyntheticParakeetSet::write(
        murmurik::AsrModels::defaultCacheDirectory(library, murmurik::AsrModelVersion::v3),
        parlane::testing::SyntheticParakeetSet::Options::vocabularyText(vocabulary));
    TranscriptionService service(clock, library);
    // The synthetic set loads as a real one would where Core ML runs.
    systemEngines.coreML = platform::CoreMLRuntime(true);
    AppleTranscriptionService appleSpeech(systemEngines.transcriber);
    takeTranscriber = std::make_shared<LiveTranscriber>(service, appleSpeech, registry);
    auto prefs = addPreferences();
    // Trimming off and the verbatim style keep the transcript as decoded, so the record and the
    // clipboard compare directly with the expected words.
    prefs->setTrimSilence(false);
    prefs->setSelectedSTTModelID("parakeet-tdt-0.6b-v3");
    prefs->setCurrentStyle("verbatim");
    context().save();

    requestTake();
    ASSERT_TRUE(waitUntilRecording());
    ASSERT_EQ(vm().state().kind(), Kind::recording);
    // The samples are generated from the token list, then silence is fed until the monitor stops
    // the take.
    feedSamples(parlane::testing::SyntheticRecognitionModels::samplesForTokens(tokens));
    const double quiet = feedQuietUntilStop(0.0f);
    EXPECT_LE(quiet, 2.1 + 1e-9);
    ASSERT_TRUE(waitForOuts(1));
    // On a mismatch, the message adds the failure's cause and the state name to explain why no
    // record was saved.
    ASSERT_EQ(sessions().size(), 1u) << (take().failure() ? take().failure()->cause : "no failure") << " state "
                                     << RecordingState::name(take().state().kind());
    EXPECT_EQ(sessions()[0]->rawTranscript(), words);
    EXPECT_EQ(clipboard.text(), words);
    EXPECT_TRUE(recordingsOnDisk().empty());
}
