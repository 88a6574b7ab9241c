// A take from its start to its stop or cancel: the levels and the pause it reports, and a microphone, recorder or
// permission that is refused, fails or does not answer. Its fixture: TakeRunFixture.h.
#include "TakeRunFixture.h"

#include "catalog/ManifestFixture.h"
#include "catalog/ModelRegistry.h"
#include "dictation/AppleTranscriptionService.h"
#include "platform/audio/SoundPlayer.h"
#include "platform/coreml/CoreMLRuntime.h"
#include "platform/log/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace parlane;
using Kind = RecordingState::Kind;
using parlane::testing::Started;
using parlane::testing::Take;
using parlane::testing::kMono16k;
using parlane::testing::recordingsOnDisk;
using parlane::testing::waitUntil;

TEST_F(Take, RecordsLevelsCountsTicksAndPausesWithTheCoordinator)
{
    auto prefs = preferences();
    prefs->setPlaySound(true);
    coordinator.setIsRecording(true);
    startRecording(prefs);
    EXPECT_EQ(coordinator.phase(), CapturePhase::recording);
    // With playSound on, starting the take plays "Tink" once.
    EXPECT_EQ(sounds->played(), std::vector<std::string>{"Tink"});

    speak(1.0);
    // The test expects one second of speech to give exactly ten level readings, and the
    // coordinator to receive the same ten.
    ASSERT_TRUE(waitUntil([&] { return take->viewModel().rmsValues().size() == 10; }, "ten levels"));
    // 0.5 / √2 ≈ 0.354 is the RMS of a sine with peak 0.5, so the newest level is compared against
    // that value within 0.01.
    EXPECT_NEAR(take->viewModel().rmsValues().back(), 0.5f / std::sqrt(2.0f), 0.01f);
    EXPECT_EQ(coordinator.inputLevels().size(), 10u);
    EXPECT_NEAR(take->viewModel().elapsed(), 1.0, 1e-9);

    // The toggle is an asynchronous task; its result is taken only after waitUntil has seen it
    // end.
    Started paused(take->togglePause());
    ASSERT_TRUE(waitUntil([&] { return paused.ended(); }, "the pause"));
    paused.get();
    EXPECT_TRUE(take->viewModel().isPaused());
    EXPECT_TRUE(recorder->isPaused());
    EXPECT_EQ(coordinator.phase(), CapturePhase::paused);
    // Three seconds pass while paused and none of them is counted, so elapsed stays at 1.0.
    clock.advance(3.0);
    EXPECT_NEAR(take->viewModel().elapsed(), 1.0, 1e-9);

    Started resumed(take->togglePause());
    ASSERT_TRUE(waitUntil([&] { return resumed.ended(); }, "the resume"));
    resumed.get();
    EXPECT_FALSE(take->viewModel().isPaused());
    EXPECT_EQ(coordinator.phase(), CapturePhase::recording);
    // Time counts again after the resume: 1.0 + 0.5 = 1.5.
    clock.advance(0.5);
    EXPECT_NEAR(take->viewModel().elapsed(), 1.5, 1e-9);
    EXPECT_EQ(take->viewModel().state().kind(), Kind::recording) << "pausing leaves the state alone";

    Started cancelled(take->cancel());
    ASSERT_TRUE(waitUntil([&] { return cancelled.ended(); }, "the cancel"));
    cancelled.get();
    EXPECT_EQ(take->viewModel().state(), RecordingState::idle());
    EXPECT_EQ(coordinator.phase(), CapturePhase::idle);
    EXPECT_TRUE(coordinator.isRecording()) << "cancel leaves that to the panel";
    // The cancel adds "Pop" after the start's "Tink", and no recording is left in the folders.
    EXPECT_EQ(sounds->played(), (std::vector<std::string>{"Tink", "Pop"}));
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
    // After the cancel the clock no longer feeds elapsed, so it stays at 1.5.
    clock.advance(1.0);
    EXPECT_NEAR(take->viewModel().elapsed(), 1.5, 1e-9);
}

// Checks two things: the level history is capped at 100 entries, and the silence stop fires only
// when it is switched on, only after speech, only after two quiet seconds, and at most once per
// take.
TEST_F(Take, KeepsTheNewestHundredLevelsAndStopsOnceAfterTwoQuietSecondsFollowingSpeech)
{
    int stops = 0;
    const auto countStops = [&] { QObject::connect(take.get(), &TakeRun::silenceStop, [&] { ++stops; }); };
    countStops();
    startRecording(preferences());
    for (int i = 1; i <= 101; ++i)
        say(0.002f * float(i));
    ASSERT_EQ(take->viewModel().rmsValues().size(), 100u);
    EXPECT_NEAR(take->viewModel().rmsValues().front(), 0.004f, 1e-4f);
    EXPECT_NEAR(take->viewModel().rmsValues().back(), 0.202f, 1e-4f);
    // Quiet, then three seconds, then quiet again: this would be a silence stop if the setting
    // were on, but the preferences here leave it at its default.
    say(0.0001f);
    clock.advance(3.0);
    say(0.0001f);
    EXPECT_EQ(stops, 0) << "stop on silence is off unless stored as on";

    renew();
    countStops();
    auto prefs = preferences();
    prefs->setStopOnSilence(true);
    startRecording(prefs);
    say(0.0001f); // quiet before any speech never ends a take
    clock.advance(5.0);
    say(0.0001f);
    EXPECT_EQ(stops, 0);

    // Speech at 0.3 arms the silence stop; 0.0001 counts as quiet.
    say(0.3f);
    say(0.0001f);
    clock.advance(1.5);
    say(0.0001f);
    EXPECT_EQ(stops, 0);
    clock.advance(0.5);
    say(0.0001f);
    EXPECT_EQ(stops, 1);
    // A second run of speech and three quiet seconds does not fire again within the same take.
    clock.advance(3.0);
    say(0.3f);
    say(0.0001f);
    clock.advance(3.0);
    say(0.0001f);
    EXPECT_EQ(stops, 1) << "once per take";
}

// Two attempts with the microphone denied. Each one fails and clears the coordinator's recording
// flag, but the alert appears only on the first attempt, and the input is never started.
TEST_F(Take, ADeniedMicrophoneFailsEveryTakeAndAlertsOnce)
{
    microphoneGranted = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        coordinator.setIsRecording(true);
        auto model = make();
        Started started(model->start(preferences()));
        ASSERT_TRUE(waitUntil([&] { return started.ended(); }, "the take to start"));
        started.get();
        EXPECT_EQ(model->viewModel().state(),
                  RecordingState::failed(TakeFailure::microphoneOff("No audio input device is available.")));
        EXPECT_FALSE(coordinator.isRecording());
        platform::drainMainQueue();
    }
    EXPECT_EQ(microphoneAlerts, 1);
    EXPECT_EQ(input->inner.startCount(), 0);
}

// A take whose chosen engine cannot run here is refused before the permission probe or the
// microphone. The refusal text depends on whether any other engine could run; once Core ML is
// switched on, the Parakeet model records.
TEST_F(Take, ATakeOnAnEngineThatCannotRunIsRefusedBeforeTheMicrophoneOpens)
{
    parlane::testing::TempDir catalogue;
    // Adds one Core ML speech model to a temporary catalogue, so the registry knows an engine that
    // needs Core ML.
    auto parakeet = parlane::testing::manifestModel("parakeet-tdt-0.6b-v3", "stt");
    parakeet["displayName"] = "Parakeet TDT 0.6B v3";
    parakeet["runtime"] = "coreml";
    parlane::testing::writeManifest(catalogue / "resources", {parakeet});
    // This platform's, until the test stands in for one that runs Core ML.
    SystemEngines systemEngines;
    ModelRegistry registry{{catalogue / "Library", catalogue / "Application Support", catalogue / "resources"},
                           systemEngines};
    TranscriptionService parakeetService(clock, folders);
    AppleTranscriptionService appleSpeech(systemEngines.transcriber);
    auto live = std::make_shared<LiveTranscriber>(parakeetService, appleSpeech, registry);
    const auto refused = [&](std::shared_ptr<UserPreferences> prefs) {
        coordinator.setIsRecording(true);
        TakeParts parts{recorder, live, sounds, coordinator, permissions, clock, {}};
        TakeRun model(nullptr, std::move(parts));
        Started started(model.start(std::move(prefs)));
        EXPECT_TRUE(waitUntil([&] { return started.ended(); }, "the take to start"));
        started.get();
        return model.viewModel().state();
    };
    const std::string toModels = " Nothing was recorded; the Models screen shows which speech engines can run here.";
    const TakeFailure noneChosen{"No speech engine is chosen",
                                 "Nothing was recorded. Choose a speech engine on the Models screen; it shows which "
                                 "ones can run on this computer."};

    // A preferences record choosing that engine.
    const auto choosing = [&](const char* provider, const char* modelID) {
        auto prefs = preferences();
        prefs->setSttProvider(provider);
        prefs->setSelectedSTTModelID(modelID);
        return prefs;
    };
    struct Case {
        const char* engine;
        std::function<std::shared_ptr<UserPreferences>()> preferences;
        TakeFailure failure;
    };
    // Where no engine runs at all, as on Linux, the refusal says so and sends no one to the Models screen.
    const TakeFailure noEngineHere{"No speech engine can run",
                                   "No speech engine runs on this computer, so dictation can't start; polishing, "
                                   "Styles, the dictionary and history still work."};
    const auto none = [&] { return choosing("local", ""); };
    // Gives start() null preferences, the same case as having no stored record at all.
    const auto noRecord = [] { return nullptr; };
    const auto system = [&] { return choosing("apple", ""); };
    const auto parakeetChosen = [&] { return choosing("local", "parakeet-tdt-0.6b-v3"); };
    // With no engine able to run, every choice, including a Parakeet model that needs Core ML,
    // gets the same refusal, which does not point to the Models screen.
    const std::vector<Case> nowhere{{"none chosen", none, noEngineHere},
                                    {"no preferences record", noRecord, noEngineHere},
                                    {"the system transcriber, which Linux has not", system, noEngineHere},
                                    {"a Core ML model", parakeetChosen, noEngineHere}};
    // Where another engine would run, each refusal points to the Models screen.
    const std::vector<Case> elsewhere{
        {"none chosen, Core ML here", none, noneChosen},
        {"no preferences record, Core ML here", noRecord, noneChosen},
        {"the system transcriber, Core ML here",
         system,
         {"No speech engine can run",
          "Apple Speech doesn't run here: this system has no speech transcriber of its own." + toModels}}};
    auto expectRefused = [&](const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.engine);
            EXPECT_EQ(refused(c.preferences()), RecordingState::failed(c.failure));
            EXPECT_FALSE(coordinator.isRecording());
            EXPECT_EQ(coordinator.phase(), CapturePhase::idle);
        }
    };
    expectRefused(nowhere);
    // A model ID the registry does not list is not refused here; the transcription step is left to
    // deal with it.
    EXPECT_TRUE(live->refusal(false, "unknown-model") == std::nullopt)
        << "a model the catalogue does not know is left to the transcription";
    // From here on Core ML counts as available, so the refusals in `elsewhere` point the person to
    // the Models screen. The Parakeet case leaves the list because that model can now run.
    systemEngines.coreML = platform::CoreMLRuntime(true);
    expectRefused(elsewhere);
    // All the refused takes together never reached the permission probe or opened the input.
    EXPECT_EQ(probeGate.arrivals(), 0) << "the microphone permission was never asked";
    EXPECT_EQ(input->inner.startCount(), 0) << "the microphone never opened";
    EXPECT_TRUE(recordingsOnDisk(folders).empty());

    // Where Core ML runs, the same model records (once the refused takes' recorder clean-ups are done).
    platform::joinWorkers();
    // A take on the live transcriber, with Parakeet chosen, now starts the input exactly once. It
    // is then cancelled so nothing is left running.
    TakeParts parts{recorder, live, sounds, coordinator, permissions, clock, {}};
    take = std::make_unique<TakeRun>(nullptr, std::move(parts));
    startRecording(choosing("local", "parakeet-tdt-0.6b-v3"));
    EXPECT_EQ(input->inner.startCount(), 1);
    Started cancelled(take->cancel());
    ASSERT_TRUE(waitUntil([&] { return cancelled.ended(); }, "the cancel"));
    cancelled.get();
}

// The input fails to open for two different causes. Each failure shows the cause followed by fixed
// advice, records the raw cause for the alert, and writes one log line in each of two categories.
TEST_F(Take, AnInputThatCannotOpenFailsTheTakeWithItsCauseAndALogLine)
{
    const std::string causes[] = {
        "No audio input device is available.",
        "The audio input could not be opened: Device unavailable", // busy, in PortAudio's words
    };
    for (const auto& cause : causes) {
        // Each Permissions object built with opening() tries to open the input through the given
        // function. This one always throws with the cause being tested.
        Permissions failing{Permissions::opening(
            [cause]() -> std::shared_ptr<platform::AudioInput> { throw platform::AudioInputError(cause); })};
        platform::LogCapture log;
        coordinator.setIsRecording(true);
        auto model =
            std::make_unique<TakeRun>(nullptr,
                                      TakeParts{recorder, transcriber, sounds, coordinator, failing, clock, {}});
        Started started(model->start(preferences()));
        ASSERT_TRUE(waitUntil([&] { return started.ended(); }, "the take to start"));
        started.get();
        ASSERT_TRUE(model->viewModel().state().failure()) << cause;
        // The title is the same for both causes; only the cause text differs.
        EXPECT_EQ(model->viewModel().state().failure()->title, "No microphone could be opened");
        EXPECT_EQ(model->viewModel().state().failure()->cause,
                  cause +
                      " Connect a microphone or pick an input device in the desktop's sound settings, then try "
                      "again.");
        EXPECT_EQ(failing.lastMicrophoneCause(), cause) << "what the alert shows";
        EXPECT_EQ(log.messages("RecordingViewModel"),
                  std::vector<std::string>{"take failed: No microphone could be opened: " +
                                           model->viewModel().state().failure()->cause});
        EXPECT_EQ(log.messages("Permissions"), std::vector<std::string>{"no microphone could be opened: " + cause});
        platform::drainMainQueue();
    }
    // The fixture's own input is never started, because these takes open inputs through `failing`.
    EXPECT_EQ(input->inner.startCount(), 0);

    // An input that opens is granted, and is let go at once.
    auto opened = std::make_shared<platform::FakeAudioInput>(kMono16k);
    // When opening succeeds, the microphone status reports granted but never starts the input it
    // opened.
    Permissions opening{Permissions::opening([opened] { return opened; })};
    Started checked(opening.microphoneStatus());
    ASSERT_TRUE(waitUntil([&] { return checked.ended(); }, "the microphone check"));
    EXPECT_EQ(checked.get().access, MicrophonePermission::Access::granted);
    EXPECT_EQ(opened->startCount(), 0);
}

TEST_F(Take, ARecorderThatCannotStartFailsTheTakeWithItsReasonAndLeavesNoFile)
{
    // The next start of the input fails with this message, and that message becomes the failure's
    // cause word for word.
    input->inner.failNextStart("The input device is busy.");
    Started started(take->start(nullptr));
    ASSERT_TRUE(waitUntil([&] { return started.ended(); }, "the take to start"));
    started.get();
    EXPECT_EQ(take->viewModel().state(),
              RecordingState::failed({"Couldn't start recording", "The input device is busy."}));
    EXPECT_TRUE(recordingsOnDisk(folders).empty());

    // Without preferences: no sounds, no silence stop.
    renew();
    int stops = 0;
    QObject::connect(take.get(), &TakeRun::silenceStop, [&] { ++stops; });
    startRecording(nullptr);
    say(0.3f);
    say(0.0001f);
    clock.advance(3.0);
    say(0.0001f);
    EXPECT_EQ(stops, 0);
    Started cancelled(take->cancel());
    ASSERT_TRUE(waitUntil([&] { return cancelled.ended(); }, "the cancel"));
    cancelled.get();
    EXPECT_TRUE(sounds->played().empty());
}

// The input's start is held at its gate, and the take fails on a ten-second timeout on the manual
// clock. When the input finally answers, the recorder is stopped and nothing is kept.
TEST_F(Take, ARecorderThatNeverAnswersItsStartTimesOutAndIsStoppedWhenItAnswers)
{
    auto prefs = preferences();
    prefs->setPlaySound(true);
    input->startGate.hold();
    auto start = begin([&] { return take->start(prefs); });
    ASSERT_TRUE(waitUntil([&] { return input->startGate.arrivals() == 1; }, "the input to reach its start gate"));

    // At 9.9 seconds the take is still waiting in requestingPermission. The extra 0.1 s reaches 10
    // seconds, and the timeout fires.
    clock.advance(9.9);
    EXPECT_EQ(take->viewModel().state(), RecordingState::requestingPermission());
    clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return start.isFinished(); }, "the start to end"));
    EXPECT_EQ(take->viewModel().state(), RecordingState::failed(TakeFailure::micTimeout(10)));
    EXPECT_EQ(take->viewModel().state().failure()->title, "The microphone stopped responding");
    EXPECT_EQ(take->viewModel().state().failure()->cause,
              "It didn't answer in 10 seconds. Check the input device in the desktop's sound settings, then try "
              "again.");

    // Releasing the gate lets the late start finish; the recorder must then stop on its own.
    // joinWorkers waits for that clean-up to finish before the folders are checked.
    input->startGate.letGo();
    ASSERT_TRUE(waitUntil([&] { return recorder->state() == AudioRecorder::State::stopped; }, "the recorder to stop"));
    platform::joinWorkers();
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
    EXPECT_FALSE(input->inner.isRunning());
    EXPECT_TRUE(sounds->played().empty());
    clock.advance(1.0);
    // Elapsed stays 0 because the take never reached recording.
    EXPECT_EQ(take->viewModel().elapsed(), 0.0) << "no time counted";
}

// Runs once with stop and once with cancel while the permission probe is held. Each pass gets a
// fresh recorder, sound player and take. A stop gives nothingRecorded, a cancel gives idle, and
// the recorder that starts after the probe answers is stopped without changing that state.
TEST_F(Take, StopOrCancelWhileThePermissionQuestionIsOpenAbandonsTheRecorderThatStartsLater)
{
    for (const bool stopping : {true, false}) {
        SCOPED_TRACE(stopping ? "stop" : "cancel");
        auto prefs = preferences();
        prefs->setPlaySound(true);
        recorder = newRecorder();
        sounds = std::make_shared<platform::RecordingSoundPlayer>();
        take = make();
        // The probe gate keeps counting across passes, so the expected arrival is measured from
        // this baseline.
        const int asked = probeGate.arrivals();
        probeGate.hold();
        auto start = begin([&] { return take->start(prefs); });
        ASSERT_TRUE(waitUntil([&] { return probeGate.arrivals() == asked + 1; }, "the next permission probe"));

        if (stopping) {
            Started stopped(take->stop(context(), prefs));
            ASSERT_TRUE(waitUntil([&] { return stopped.ended(); }, "the stop"));
            stopped.get();
            EXPECT_EQ(take->viewModel().state(), RecordingState::failed(TakeFailure::nothingRecorded()));
            EXPECT_EQ(take->viewModel().state().failure()->cause,
                      "The take ended before any audio reached the microphone.");
        } else {
            Started cancelled(take->cancel());
            ASSERT_TRUE(waitUntil([&] { return cancelled.ended(); }, "the cancel"));
            cancelled.get();
            EXPECT_EQ(take->viewModel().state(), RecordingState::idle());
        }
        const auto ended = take->viewModel().state();
        probeGate.letGo();
        ASSERT_TRUE(waitUntil([&] { return start.isFinished(); }, "the start to end"));
        ASSERT_TRUE(
            waitUntil([&] { return recorder->state() == AudioRecorder::State::stopped; }, "the recorder to stop"));
        platform::joinWorkers();
        // Letting the probe answer afterwards does not change the state the stop or cancel ended
        // with.
        EXPECT_EQ(take->viewModel().state(), ended);
        EXPECT_TRUE(recordingsOnDisk(folders).empty());
        EXPECT_FALSE(input->inner.isRunning());
        clock.advance(1.0);
        EXPECT_EQ(take->viewModel().elapsed(), 0.0) << "no time counted";
        // The start never completed, so "Tink" is never among the sounds played.
        for (const auto& sound : sounds->played())
            EXPECT_NE(sound, "Tink");
    }
}

// Cancelling plays "Pop" in two cases: when the recorder was already stopped, and when its stop
// does not answer within ten seconds.
TEST_F(Take, CancelPlaysPopWhenTheRecorderHadNothingOrDidNotAnswer)
{
    auto prefs = preferences();
    prefs->setPlaySound(true);
    startRecording(prefs);
    recorder->stop(); // the recorder has nothing any more
    Started cancelled(take->cancel());
    ASSERT_TRUE(waitUntil([&] { return cancelled.ended(); }, "the cancel"));
    cancelled.get();
    EXPECT_EQ(sounds->played(), (std::vector<std::string>{"Tink", "Pop"}));
    EXPECT_EQ(take->viewModel().state(), RecordingState::idle());

    recorder = newRecorder();
    take = make();
    startRecording(prefs);
    // The gate's arrival count carries over from earlier stops, so the cancel's arrival is
    // measured from this baseline.
    const int stops = input->stopGate.arrivals();
    input->stopGate.hold();
    auto cancel = begin([&] { return take->cancel(); });
    ASSERT_TRUE(waitUntil([&] { return input->stopGate.arrivals() == stops + 1; }, "the input to reach its stop gate"));
    // Ten seconds on the manual clock is the timeout; the cancel ends even though the input's stop
    // is still held.
    clock.advance(10.0);
    ASSERT_TRUE(waitUntil([&] { return cancel.isFinished(); }, "the cancel to end"));
    EXPECT_EQ(sounds->played(), (std::vector<std::string>{"Tink", "Pop", "Tink", "Pop"}));
    EXPECT_EQ(take->viewModel().state(), RecordingState::idle());
}

// A stop whose recorder does not answer fails with the ten-second timeout. When the recorder
// answers later, the one recording on disk is still removed and no session is kept.
TEST_F(Take, AStopThatTimedOutStillLosesItsRecordingWhenTheRecorderAnswers)
{
    startRecording(preferences());
    speak(0.5);
    // Half a second of speech leaves exactly one recording on disk before the stop.
    ASSERT_EQ(recordingsOnDisk(folders).size(), 1u);
    input->stopGate.hold();
    auto stop = begin([&] { return take->stop(context(), nullptr); });
    ASSERT_TRUE(waitUntil([&] { return input->stopGate.arrivals() == 1; }, "the input to reach its stop gate"));
    clock.advance(10.0);
    ASSERT_TRUE(waitUntil([&] { return stop.isFinished(); }, "the stop to end"));
    EXPECT_EQ(take->viewModel().state(), RecordingState::failed(TakeFailure::micTimeout(10)));

    input->stopGate.letGo();
    // Deleting the file happens after the gate opens, so the test waits for it instead of checking
    // at once.
    ASSERT_TRUE(waitUntil([&] { return recordingsOnDisk(folders).empty(); }, "the recordings to be removed"));
    EXPECT_TRUE(sessions().empty());
}

// Toggling pause outside a take leaves it idle. A pause that does not answer within ten seconds
// fails the take and clears the paused flag, and later toggles leave the failure as it is.
TEST_F(Take, PauseThatDoesNotAnswerFailsTheTakeAndTogglingOutsideRecordingDoesNothing)
{
    Started toggled(take->togglePause());
    ASSERT_TRUE(waitUntil([&] { return toggled.ended(); }, "the pause toggle outside a take"));
    toggled.get();
    EXPECT_EQ(take->viewModel().state(), RecordingState::idle());

    startRecording(preferences());
    input->pauseGate.hold();
    auto toggle = begin([&] { return take->togglePause(); });
    ASSERT_TRUE(waitUntil([&] { return input->pauseGate.arrivals() == 1; }, "the input to reach its pause gate"));
    clock.advance(10.0);
    ASSERT_TRUE(waitUntil([&] { return toggle.isFinished(); }, "the pause toggle to end"));
    EXPECT_EQ(take->viewModel().state(), RecordingState::failed(TakeFailure::micTimeout(10)));
    EXPECT_FALSE(take->viewModel().isPaused());
    Started toggledAgain(take->togglePause());
    ASSERT_TRUE(waitUntil([&] { return toggledAgain.ended(); }, "the pause toggle after the failure"));
    toggledAgain.get();
    EXPECT_EQ(take->viewModel().state().kind(), Kind::failed);

    // Once the held pause is released, the recorder still stops and no recording stays on disk.
    input->pauseGate.letGo();
    ASSERT_TRUE(waitUntil([&] { return recorder->state() == AudioRecorder::State::stopped; }, "the recorder to stop"));
    platform::joinWorkers();
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
}
