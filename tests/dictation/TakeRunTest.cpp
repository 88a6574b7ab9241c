#include "support/Started.h"
#include "support/dictation/PolishStepFixture.h"

#include "catalog/ManifestFixture.h"
#include "catalog/ModelRegistry.h"

#include "dictation/AppleTranscriptionService.h"
#include "dictation/AudioRecorder.h"
#include "dictation/Permissions.h"
#include "dictation/RecordingCoordinator.h"
#include "dictation/TakeRun.h"
#include "dictation/TranscriptionError.h"
#include "dictation/TranscriptionService.h"
#include "model/DictationSession.h"
#include "model/RecordSchema.h"
#include "model/UserPreferences.h"
#include "model/WordReplacement.h"
#include "platform/async/FirstAnswer.h"
#include "platform/async/MainThread.h"
#include "support/platform/async/ManualClock.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/Worker.h"
#include "platform/audio/AudioFile.h"
#include "support/platform/audio/FakeAudioInput.h"
#include "platform/audio/SoundPlayer.h"
#include "support/platform/audio/RecordingSoundPlayer.h"
#include "platform/coreml/CoreMLRuntime.h"
#include "platform/log/LogCapture.h"
#include "platform/store/ModelContainer.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "support/ThreadGate.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace parlane;
using platform::AudioFormat;
using platform::FakeAudioInput;
using Kind = RecordingState::Kind;
using parlane::testing::ModelScript;

namespace {

const AudioFormat kMono16k = AudioFormat::floatMono(16000);

using Gate = parlane::testing::ThreadGate;
using parlane::testing::Started;
using parlane::testing::waitUntil;

// The fake microphone with doors in front of start, stop and pause, for a device that stops answering.
class GatedInput final : public platform::AudioInput {
public:
    AudioFormat format() const override { return inner.format(); }
    void start(BufferHandler handler) override
    {
        startGate.pass();
        inner.start(std::move(handler));
    }
    void pause() override
    {
        pauseGate.pass();
        inner.pause();
    }
    void resume() override { inner.resume(); }
    void stop() override
    {
        stopGate.pass();
        inner.stop();
    }

    FakeAudioInput inner{kMono16k};
    Gate startGate, stopGate, pauseGate;
};

// A transcriber that notes what it was given and answers with a scripted result or error, or waits to be let go.
class ScriptedTranscriber final : public TakeTranscriber {
public:
    struct Call {
        std::filesystem::path url;
        bool usesAppleSpeech;
        std::string modelID;
        double fileSeconds;
    };

    QCoro::Task<TranscriptionResult> transcribe(std::filesystem::path url, bool usesAppleSpeech, std::string modelID,
                                                std::stop_token) override
    {
        double seconds = -1;
        try {
            auto file = platform::AudioFile::openForReading(url);
            seconds = double(file.length()) / file.fileFormat().sampleRate;
        } catch (...) {
        }
        calls.push_back({url, usesAppleSpeech, modelID, seconds});
        if (holding) {
            auto gate = held;
            co_await gate->wait();
        }
        if (error)
            std::rethrow_exception(error);
        if (beforeAnswer)
            beforeAnswer();
        TranscriptionResult answer = result; // the script serves the next call too
        co_return answer;
    }
    void release() { held->settle(platform::Result<void>::success()); }

    TranscriptionResult result{"  teh  plan\n", 0.9f, {}, std::nullopt};
    std::exception_ptr error;
    bool holding = false;
    std::shared_ptr<platform::FirstAnswer<void>> held = std::make_shared<platform::FirstAnswer<void>>();
    std::function<void()> beforeAnswer; // runs as the answer is given
    std::vector<Call> calls;
};

std::vector<std::filesystem::path> recordingsOnDisk(const platform::Library& library)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(AudioRecorder::recordingsFolderURL(library)))
        files.push_back(entry.path());
    return files;
}

class Take : public ::testing::Test {
protected:
    Take()
    {
        permissions.setPresenter({[this] { ++microphoneAlerts; }, {}});
        QObject::connect(&coordinator, &RecordingCoordinator::inputLevelsChanged, [this] { ++levelsSeen_; });
        take = make();
    }
    ~Take() override
    {
        probeGate.letGo();
        input->startGate.letGo();
        input->stopGate.letGo();
        input->pauseGate.letGo();
        if (transcriber->holding)
            transcriber->release();
        take.reset();
        platform::joinWorkers();
        platform::drainMainQueue();
    }

    std::unique_ptr<TakeRun> make(TakeRun::DeadlineRule rule = {})
    {
        TakeParts parts{recorder, transcriber, sounds, coordinator, permissions, clock, {}};
        return std::make_unique<TakeRun>(std::move(rule), std::move(parts));
    }

    std::shared_ptr<AudioRecorder> newRecorder()
    {
        return std::make_shared<AudioRecorder>([this] { return input; },
                                               std::make_shared<platform::FixedAudioDeviceInfo>(std::nullopt), clock,
                                               folders, recordingsInUse);
    }

    // The next take, on a recorder of its own once the one before has let go of the microphone.
    void renew(TakeRun::DeadlineRule rule = {})
    {
        take.reset();
        platform::joinWorkers();
        recorder = newRecorder();
        take = make(std::move(rule));
    }

    std::shared_ptr<UserPreferences> preferences()
    {
        auto record = std::make_shared<UserPreferences>();
        context().insert(record);
        context().save();
        return record;
    }

    platform::ModelContext& context() { return store.mainContext(); }

    void startRecording(std::shared_ptr<UserPreferences> prefs)
    {
        Started started(take->start(std::move(prefs)));
        ASSERT_TRUE(waitUntil([&] { return started.ended(); }, "the take to start"));
        started.get();
        ASSERT_EQ(take->viewModel().state().kind(), Kind::recording);
    }

    // Feeds `seconds` of a tone (or of quiet), moving the clock along with it.
    void speak(double seconds, float amplitude = 0.5f)
    {
        for (int i = 0; i < int(std::lround(seconds * 10)); ++i) {
            ASSERT_TRUE(input->inner.feed(FakeAudioInput::tone(kMono16k, 1600, 440, amplitude, fed_)));
            fed_ += 1600;
            clock.advance(0.1);
        }
    }

    // One tenth of a second at `level`, which the take has seen before the test goes on; the clock stays.
    void say(float level)
    {
        const int before = levelsSeen_;
        ASSERT_TRUE(input->inner.feed(FakeAudioInput::tone(kMono16k, 1600, 440, level * float(M_SQRT2), fed_)));
        fed_ += 1600;
        ASSERT_TRUE(waitUntil([&] { return levelsSeen_ > before; }, "the level to reach the take"));
    }

    // A take started with `prefs` that records quiet, a tone, then quiet again.
    void record(std::shared_ptr<UserPreferences> prefs, double quietBefore, double toneSeconds, double quietAfter)
    {
        startRecording(std::move(prefs));
        speak(quietBefore, 0.0f);
        speak(toneSeconds);
        speak(quietAfter, 0.0f);
    }

    // Stops the take as a started piece of work: the script runs on from the recording into `into`.
    platform::TaskHandle<void> finish(std::shared_ptr<UserPreferences> prefs, platform::ModelContext* into = nullptr)
    {
        platform::ModelContext& target = into ? *into : context();
        return platform::spawn([this, &target, prefs](std::stop_token) { return take->stop(target, prefs); });
    }

    // Runs `task` as a started piece of work, so the test can move the clock while it waits.
    platform::TaskHandle<void> begin(std::function<QCoro::Task<void>()> task)
    {
        return platform::spawn([task](std::stop_token) { return task(); });
    }

    std::vector<std::shared_ptr<DictationSession>> sessions() { return context().fetch<DictationSession>(); }

    parlane::testing::TempDir library;
    const platform::Library folders{library.path()};
    parlane::testing::TempDir storeFolder;
    platform::ManualClock clock;
    std::shared_ptr<RecordingsInUse> recordingsInUse = std::make_shared<RecordingsInUse>();
    RecordingCoordinator coordinator;
    std::shared_ptr<GatedInput> input = std::make_shared<GatedInput>();
    std::shared_ptr<AudioRecorder> recorder = newRecorder();
    std::shared_ptr<ScriptedTranscriber> transcriber = std::make_shared<ScriptedTranscriber>();
    std::shared_ptr<platform::RecordingSoundPlayer> sounds = std::make_shared<platform::RecordingSoundPlayer>();
    platform::ModelContainer store{recordSchema(), storeFolder / "default.store"};
    Gate probeGate;
    std::atomic<bool> microphoneGranted{true};
    int microphoneAlerts = 0;
    Permissions permissions{Permissions::answering([this] {
        probeGate.pass();
        return microphoneGranted.load();
    })};
    std::unique_ptr<TakeRun> take;

private:
    uint64_t fed_ = 0;
    int levelsSeen_ = 0;
};

} // namespace

TEST_F(Take, RecordsLevelsCountsTicksAndPausesWithTheCoordinator)
{
    auto prefs = preferences();
    prefs->setPlaySound(true);
    coordinator.setIsRecording(true);
    startRecording(prefs);
    EXPECT_EQ(coordinator.phase(), CapturePhase::recording);
    EXPECT_EQ(sounds->played(), std::vector<std::string>{"Tink"});

    speak(1.0);
    ASSERT_TRUE(waitUntil([&] { return take->viewModel().rmsValues().size() == 10; }, "ten levels"));
    EXPECT_NEAR(take->viewModel().rmsValues().back(), 0.5f / std::sqrt(2.0f), 0.01f);
    EXPECT_EQ(coordinator.inputLevels().size(), 10u);
    EXPECT_NEAR(take->viewModel().elapsed(), 1.0, 1e-9);

    Started paused(take->togglePause());
    ASSERT_TRUE(waitUntil([&] { return paused.ended(); }, "the pause"));
    paused.get();
    EXPECT_TRUE(take->viewModel().isPaused());
    EXPECT_TRUE(recorder->isPaused());
    EXPECT_EQ(coordinator.phase(), CapturePhase::paused);
    clock.advance(3.0);
    EXPECT_NEAR(take->viewModel().elapsed(), 1.0, 1e-9);

    Started resumed(take->togglePause());
    ASSERT_TRUE(waitUntil([&] { return resumed.ended(); }, "the resume"));
    resumed.get();
    EXPECT_FALSE(take->viewModel().isPaused());
    EXPECT_EQ(coordinator.phase(), CapturePhase::recording);
    clock.advance(0.5);
    EXPECT_NEAR(take->viewModel().elapsed(), 1.5, 1e-9);
    EXPECT_EQ(take->viewModel().state().kind(), Kind::recording) << "pausing leaves the state alone";

    Started cancelled(take->cancel());
    ASSERT_TRUE(waitUntil([&] { return cancelled.ended(); }, "the cancel"));
    cancelled.get();
    EXPECT_EQ(take->viewModel().state(), RecordingState::idle());
    EXPECT_EQ(coordinator.phase(), CapturePhase::idle);
    EXPECT_TRUE(coordinator.isRecording()) << "cancel leaves that to the panel";
    EXPECT_EQ(sounds->played(), (std::vector<std::string>{"Tink", "Pop"}));
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
    clock.advance(1.0);
    EXPECT_NEAR(take->viewModel().elapsed(), 1.5, 1e-9);
}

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

    say(0.3f);
    say(0.0001f);
    clock.advance(1.5);
    say(0.0001f);
    EXPECT_EQ(stops, 0);
    clock.advance(0.5);
    say(0.0001f);
    EXPECT_EQ(stops, 1);
    clock.advance(3.0);
    say(0.3f);
    say(0.0001f);
    clock.advance(3.0);
    say(0.0001f);
    EXPECT_EQ(stops, 1) << "once per take";
}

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

TEST_F(Take, ATakeOnAnEngineThatCannotRunIsRefusedBeforeTheMicrophoneOpens)
{
    parlane::testing::TempDir catalogue;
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
    const auto noRecord = [] { return nullptr; };
    const auto system = [&] { return choosing("apple", ""); };
    const auto parakeetChosen = [&] { return choosing("local", "parakeet-tdt-0.6b-v3"); };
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
    EXPECT_TRUE(live->refusal(false, "unknown-model") == std::nullopt)
        << "a model the catalogue does not know is left to the transcription";
    systemEngines.coreML = platform::CoreMLRuntime(true);
    expectRefused(elsewhere);
    EXPECT_EQ(probeGate.arrivals(), 0) << "the microphone permission was never asked";
    EXPECT_EQ(input->inner.startCount(), 0) << "the microphone never opened";
    EXPECT_TRUE(recordingsOnDisk(folders).empty());

    // Where Core ML runs, the same model records (once the refused takes' recorder clean-ups are done).
    platform::joinWorkers();
    TakeParts parts{recorder, live, sounds, coordinator, permissions, clock, {}};
    take = std::make_unique<TakeRun>(nullptr, std::move(parts));
    startRecording(choosing("local", "parakeet-tdt-0.6b-v3"));
    EXPECT_EQ(input->inner.startCount(), 1);
    Started cancelled(take->cancel());
    ASSERT_TRUE(waitUntil([&] { return cancelled.ended(); }, "the cancel"));
    cancelled.get();
}

TEST_F(Take, AnInputThatCannotOpenFailsTheTakeWithItsCauseAndALogLine)
{
    const std::string causes[] = {
        "No audio input device is available.",
        "The audio input could not be opened: Device unavailable", // busy, in PortAudio's words
    };
    for (const auto& cause : causes) {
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
    EXPECT_EQ(input->inner.startCount(), 0);

    // An input that opens is granted, and is let go at once.
    auto opened = std::make_shared<platform::FakeAudioInput>(kMono16k);
    Permissions opening{Permissions::opening([opened] { return opened; })};
    Started checked(opening.microphoneStatus());
    ASSERT_TRUE(waitUntil([&] { return checked.ended(); }, "the microphone check"));
    EXPECT_EQ(checked.get().access, MicrophonePermission::Access::granted);
    EXPECT_EQ(opened->startCount(), 0);
}

TEST_F(Take, ARecorderThatCannotStartFailsTheTakeWithItsReasonAndLeavesNoFile)
{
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

TEST_F(Take, ARecorderThatNeverAnswersItsStartTimesOutAndIsStoppedWhenItAnswers)
{
    auto prefs = preferences();
    prefs->setPlaySound(true);
    input->startGate.hold();
    auto start = begin([&] { return take->start(prefs); });
    ASSERT_TRUE(waitUntil([&] { return input->startGate.arrivals() == 1; }, "the input to reach its start gate"));

    clock.advance(9.9);
    EXPECT_EQ(take->viewModel().state(), RecordingState::requestingPermission());
    clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return start.isFinished(); }, "the start to end"));
    EXPECT_EQ(take->viewModel().state(), RecordingState::failed(TakeFailure::micTimeout(10)));
    EXPECT_EQ(take->viewModel().state().failure()->title, "The microphone stopped responding");
    EXPECT_EQ(take->viewModel().state().failure()->cause,
              "It didn't answer in 10 seconds. Check the input device in the desktop's sound settings, then try "
              "again.");

    input->startGate.letGo();
    ASSERT_TRUE(waitUntil([&] { return recorder->state() == AudioRecorder::State::stopped; }, "the recorder to stop"));
    platform::joinWorkers();
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
    EXPECT_FALSE(input->inner.isRunning());
    EXPECT_TRUE(sounds->played().empty());
    clock.advance(1.0);
    EXPECT_EQ(take->viewModel().elapsed(), 0.0) << "no time counted";
}

TEST_F(Take, StopOrCancelWhileThePermissionQuestionIsOpenAbandonsTheRecorderThatStartsLater)
{
    for (const bool stopping : {true, false}) {
        SCOPED_TRACE(stopping ? "stop" : "cancel");
        auto prefs = preferences();
        prefs->setPlaySound(true);
        recorder = newRecorder();
        sounds = std::make_shared<platform::RecordingSoundPlayer>();
        take = make();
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
        EXPECT_EQ(take->viewModel().state(), ended);
        EXPECT_TRUE(recordingsOnDisk(folders).empty());
        EXPECT_FALSE(input->inner.isRunning());
        clock.advance(1.0);
        EXPECT_EQ(take->viewModel().elapsed(), 0.0) << "no time counted";
        for (const auto& sound : sounds->played())
            EXPECT_NE(sound, "Tink");
    }
}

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
    const int stops = input->stopGate.arrivals();
    input->stopGate.hold();
    auto cancel = begin([&] { return take->cancel(); });
    ASSERT_TRUE(waitUntil([&] { return input->stopGate.arrivals() == stops + 1; }, "the input to reach its stop gate"));
    clock.advance(10.0);
    ASSERT_TRUE(waitUntil([&] { return cancel.isFinished(); }, "the cancel to end"));
    EXPECT_EQ(sounds->played(), (std::vector<std::string>{"Tink", "Pop", "Tink", "Pop"}));
    EXPECT_EQ(take->viewModel().state(), RecordingState::idle());
}

TEST_F(Take, AStopThatTimedOutStillLosesItsRecordingWhenTheRecorderAnswers)
{
    startRecording(preferences());
    speak(0.5);
    ASSERT_EQ(recordingsOnDisk(folders).size(), 1u);
    input->stopGate.hold();
    auto stop = begin([&] { return take->stop(context(), nullptr); });
    ASSERT_TRUE(waitUntil([&] { return input->stopGate.arrivals() == 1; }, "the input to reach its stop gate"));
    clock.advance(10.0);
    ASSERT_TRUE(waitUntil([&] { return stop.isFinished(); }, "the stop to end"));
    EXPECT_EQ(take->viewModel().state(), RecordingState::failed(TakeFailure::micTimeout(10)));

    input->stopGate.letGo();
    ASSERT_TRUE(waitUntil([&] { return recordingsOnDisk(folders).empty(); }, "the recordings to be removed"));
    EXPECT_TRUE(sessions().empty());
}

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

    input->pauseGate.letGo();
    ASSERT_TRUE(waitUntil([&] { return recorder->state() == AudioRecorder::State::stopped; }, "the recorder to stop"));
    platform::joinWorkers();
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
}

TEST_F(Take, AStoppedTakeIsTranscribedCorrectedSavedAndItsAudioDeleted)
{
    auto prefs = preferences();
    prefs->setPlaySound(true);
    prefs->setTrimSilence(false);
    prefs->setSelectedSTTModelID("parakeet-tdt-0.6b-v3");
    prefs->setCurrentStyle("verbatim");
    auto before = std::make_shared<WordReplacement>("teh", "the", true, false, true);
    auto after = std::make_shared<WordReplacement>("plan", "Plan B", true, false, false);
    context().insert(before);
    context().insert(after);
    context().save();

    coordinator.setIsRecording(true);
    startRecording(prefs);
    speak(2.0);
    Started stopped(take->stop(context(), prefs));
    ASSERT_TRUE(waitUntil([&] { return stopped.ended(); }, "the stop"));
    stopped.get();

    EXPECT_EQ(take->viewModel().state(), RecordingState::done());
    EXPECT_EQ(coordinator.phase(), CapturePhase::idle);
    EXPECT_EQ(sounds->played(), (std::vector<std::string>{"Tink", "Pop"}));
    ASSERT_EQ(transcriber->calls.size(), 1u);
    EXPECT_FALSE(transcriber->calls[0].usesAppleSpeech);
    EXPECT_EQ(transcriber->calls[0].modelID, "parakeet-tdt-0.6b-v3");
    EXPECT_NEAR(transcriber->calls[0].fileSeconds, 2.0, 0.01);
    EXPECT_TRUE(recordingsOnDisk(folders).empty());

    // Read back from the file, through a second container.
    platform::ModelContainer reopened{recordSchema(), storeFolder / "default.store"};
    const auto stored = reopened.mainContext().fetch<DictationSession>();
    ASSERT_EQ(stored.size(), 1u);
    const auto& record = *stored[0];
    EXPECT_EQ(take->createdSession()->id(), record.id());
    EXPECT_NEAR(record.duration(), 2.0, 0.11);
    EXPECT_FALSE(record.audioFileURL());
    EXPECT_EQ(record.rawTranscript(), "teh  plan");
    EXPECT_EQ(record.editedText(), "the  Plan B");
    EXPECT_EQ(record.polishedText(), "");
    EXPECT_EQ(record.sttModelID(), "parakeet-tdt-0.6b-v3");
    EXPECT_EQ(record.language(), "");
    EXPECT_EQ(record.styleID(), "verbatim");
    EXPECT_EQ(record.polishSkipped(), true);
    EXPECT_FALSE(record.polishDidFallBack());
    EXPECT_EQ(before->hitCount(), 1);
    EXPECT_EQ(after->hitCount(), 1);
}

TEST_F(Take, TrimmingSetsTheDeadlineAndTheStoredLength)
{
    std::vector<double> asked;
    take = make([&](double seconds) {
        asked.push_back(seconds);
        return TakeRun::defaultTranscriptionDeadline(seconds);
    });
    auto prefs = preferences();
    prefs->setCurrentStyle("verbatim");
    // 40 s recorded: 10 s of quiet, 24.5 s of tone, 5.5 s of quiet; a quarter second stays on each side.
    record(prefs, 10, 24.5, 5.5);
    auto run = finish(prefs);
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NEAR(asked[0], 25.0, 1e-6);
    EXPECT_EQ(TakeRun::defaultTranscriptionDeadline(asked[0]), 150);
    EXPECT_NEAR(transcriber->calls.at(0).fileSeconds, 25.0, 1e-6);
    ASSERT_TRUE(take->createdSession());
    EXPECT_NEAR(take->createdSession()->duration(), 25.0, 1e-6);
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
}

TEST_F(Take, ATakeTheRecorderCountedNoTimeForGetsTheShortDeadlineAndIsStoredAsZero)
{
    std::vector<double> asked;
    take = make([&](double seconds) {
        asked.push_back(seconds);
        return TakeRun::defaultTranscriptionDeadline(seconds);
    });
    auto prefs = preferences();
    prefs->setTrimSilence(false);
    startRecording(prefs); // and stopped before any audio came
    auto run = finish(prefs);
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], 0.0);
    EXPECT_EQ(TakeRun::defaultTranscriptionDeadline(asked[0]), 150);
    ASSERT_TRUE(take->createdSession());
    EXPECT_EQ(take->createdSession()->duration(), 0.0);
}

TEST_F(Take, ARunThatGoesAwayLeavesNoRecordingBehind)
{
    startRecording(preferences());
    speak(0.5);
    ASSERT_EQ(recordingsOnDisk(folders).size(), 1u);
    take.reset();
    platform::joinWorkers();
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
    EXPECT_FALSE(input->inner.isRunning());

    transcriber->holding = true;
    renew();
    record(nullptr, 0, 1, 0);
    auto run = finish(nullptr);
    ASSERT_TRUE(waitUntil([&] { return transcriber->calls.size() == 1; }, "the transcription to start"));
    take.reset();
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
    transcriber->release();
    platform::drainMainQueue();
    EXPECT_TRUE(sessions().empty());
}

TEST_F(Take, RecordsFollowTheTakeAndThePreferences)
{
    struct Case {
        const char* name;
        std::function<void(UserPreferences&)> set; // none: no preferences record
        bool transcriptOnly;
        std::optional<std::string> locale;
        std::string styleID;
        bool polishSkipped;
        std::string rawTranscript;
        std::string sttModelID;
        std::string language;
        bool usesAppleSpeech;
    };
    const auto polishOn = [](UserPreferences& p) {
        p.setSelectedSTTModelID("parakeet-v2");
        p.setCurrentStyle("magic");
    };
    const std::vector<Case> cases = {
        {"transcript only", polishOn, true, "en_US", "verbatim", true, "teh  plan", "parakeet-v2", "en-US", false},
        {"polishing off",
         [](UserPreferences& p) {
             p.setCurrentStyle("email");
             p.setPolishEnabled(false);
         },
         false, std::nullopt, "email", false, "teh  plan", "", "", false},
        {"original not kept",
         [](UserPreferences& p) {
             p.setKeepOriginalTranscript(false);
             p.setAutoStartPolish(false);
         },
         false, "fr_CA", "magic", false, "", "", "fr-CA", false},
        {"a locale with a script",
         [](UserPreferences& p) {
             p.setKeepOriginalTranscript(false);
             p.setAutoStartPolish(false);
         },
         false, "zh_Hant_TW", "magic", false, "", "", "zh-Hant-TW", false},
        {"apple speech",
         [](UserPreferences& p) {
             p.setSttProvider("apple");
             p.setSelectedSTTModelID("parakeet-v2");
             p.setCurrentStyle("verbatim");
         },
         false, std::nullopt, "verbatim", true, "teh  plan", "apple-speech", "", true},
        {"no preferences", nullptr, false, std::nullopt, "magic", false, "teh  plan", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<UserPreferences> prefs;
        if (c.set) {
            prefs = preferences();
            prefs->setTrimSilence(false);
            c.set(*prefs);
        }
        coordinator.setSkipPolish(c.transcriptOnly);
        transcriber->calls.clear();
        transcriber->result.locale = c.locale;
        renew();
        record(prefs, 1, 1, 1);
        auto run = finish(prefs);
        ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));

        EXPECT_EQ(take->viewModel().state(), RecordingState::done());
        ASSERT_TRUE(take->createdSession());
        const auto& record = *take->createdSession();
        EXPECT_EQ(record.styleID(), c.styleID);
        EXPECT_EQ(record.polishSkipped(), c.polishSkipped);
        EXPECT_EQ(record.rawTranscript(), c.rawTranscript);
        EXPECT_EQ(record.editedText(), "teh  plan");
        EXPECT_EQ(record.polishedText(), "");
        EXPECT_FALSE(record.polishModelID());
        EXPECT_EQ(record.sttModelID(), c.sttModelID);
        EXPECT_EQ(record.language(), c.language);
        ASSERT_EQ(transcriber->calls.size(), 1u);
        EXPECT_EQ(transcriber->calls[0].usesAppleSpeech, c.usesAppleSpeech);
        // Without preferences the recording is trimmed: the tone and a quarter second on each side stay.
        EXPECT_NEAR(transcriber->calls[0].fileSeconds, c.set ? 3.0 : 1.5, 1e-6);
        EXPECT_TRUE(recordingsOnDisk(folders).empty());
    }
}

TEST_F(Take, AWhiteSpaceTranscriptEndsDoneWithNoRecord)
{
    transcriber->result.text = " \n\t\u00a0 ";
    record(nullptr, 0, 1, 0);
    auto run = finish(nullptr);
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
    EXPECT_EQ(take->viewModel().state(), RecordingState::done());
    EXPECT_FALSE(take->createdSession());
    EXPECT_TRUE(sessions().empty());
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
}

TEST_F(Take, AFailedFirstSaveStillEndsDoneAndALaterSaveStoresTheRecord)
{
    auto prefs = preferences();
    record(prefs, 0, 1, 0);
    context().injectFailure(platform::StoreOperation::save, 1);
    auto run = finish(prefs);
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
    EXPECT_EQ(take->viewModel().state(), RecordingState::done());
    ASSERT_TRUE(take->createdSession());
    EXPECT_EQ(take->createdSession()->editedText(), "teh  plan");
    EXPECT_TRUE(recordingsOnDisk(folders).empty());

    prefs->setPlaySound(true); // an unrelated change, saved later
    context().save();
    platform::ModelContainer reopened{recordSchema(), storeFolder / "default.store"};
    ASSERT_EQ(reopened.mainContext().fetch<DictationSession>().size(), 1u);
    EXPECT_EQ(reopened.mainContext().fetch<DictationSession>()[0]->editedText(), "teh  plan");
    EXPECT_EQ(reopened.mainContext().fetch<UserPreferences>().at(0)->playSound(), true);
}

TEST_F(Take, AFullDiskKeepsTheTakeAndItsRecordIsSavedOnceThereIsRoom)
{
    parlane::testing::SmallDisk disk(storeFolder / "small");
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    platform::LogCapture capture;
    const auto file = storeFolder / "small" / "default.store";
    auto small = std::make_unique<platform::ModelContainer>(recordSchema(), file);
    auto& smallContext = small->mainContext();
    auto prefs = std::make_shared<UserPreferences>();
    smallContext.insert(prefs);
    smallContext.save();
    record(prefs, 0, 1, 0);

    disk.fill();
    auto run = finish(prefs, &smallContext);
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
    EXPECT_EQ(take->viewModel().state(), RecordingState::done());
    ASSERT_TRUE(take->createdSession());
    EXPECT_EQ(take->createdSession()->editedText(), "teh  plan");
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
    EXPECT_TRUE(smallContext.hasChanges()) << "the record waits in the context";
    EXPECT_EQ(smallContext.fetch<DictationSession>().size(), 1u);
    EXPECT_TRUE(capture.contains("Could not save the take to the history: database or disk is full (SQLite error 13)"));

    disk.makeRoom();
    prefs->setPlaySound(true); // the next save of anything
    smallContext.save();
    small.reset();
    platform::ModelContainer reopened{recordSchema(), file};
    ASSERT_EQ(reopened.mainContext().fetch<DictationSession>().size(), 1u);
    EXPECT_EQ(reopened.mainContext().fetch<DictationSession>()[0]->editedText(), "teh  plan");
}

TEST_F(Take, TranscriptionErrorsFailTheTakeWithTheirCause)
{
    const std::vector<std::pair<std::exception_ptr, std::string>> cases = {
        {std::make_exception_ptr(std::runtime_error("File could not be read: not a WAV file.")),
         "File could not be read: not a WAV file."},
        {std::make_exception_ptr(TranscriptionError::modelNotInstalled("parakeet-v3")),
         "The speech model “parakeet-v3” isn't installed. Install it on the Models screen."},
    };
    for (const auto& [error, cause] : cases) {
        transcriber->error = error;
        renew();
        record(nullptr, 0, 1, 0);
        auto run = finish(nullptr);
        ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
        EXPECT_EQ(take->viewModel().state(), RecordingState::failed({"Couldn't transcribe this take", cause}));
        EXPECT_TRUE(recordingsOnDisk(folders).empty());
        EXPECT_EQ(coordinator.phase(), CapturePhase::idle);
    }
    EXPECT_TRUE(sessions().empty());
}

TEST_F(Take, CancellingWhileProcessingEndsIdleWithNothingKept)
{
    enum class When { whileTranscribing, whileTrimming, afterTheAnswer };
    for (const When when : {When::whileTranscribing, When::whileTrimming, When::afterTheAnswer}) {
        SCOPED_TRACE(int(when));
        transcriber->holding = when == When::whileTranscribing;
        transcriber->held = std::make_shared<platform::FirstAnswer<void>>();
        transcriber->calls.clear();
        coordinator.setIsRecording(true);
        renew();
        EXPECT_FALSE(take->cancelProcessing()) << "nothing to cancel before the take is processed";
        std::shared_ptr<UserPreferences> prefs;
        if (when == When::afterTheAnswer) {
            prefs = preferences();
            prefs->setTrimSilence(false);
        }
        record(prefs, 1, 1, 1);
        bool cancelled = false;
        const auto cancel = [&] { cancelled = take->cancelProcessing(); };
        QMetaObject::Connection watch;
        if (when == When::whileTrimming) {
            // As the processing begins: the recording is being trimmed.
            watch = QObject::connect(&coordinator, &RecordingCoordinator::phaseChanged, [&](CapturePhase phase) {
                if (phase == CapturePhase::transcribing)
                    cancel();
            });
        } else if (when == When::afterTheAnswer) {
            // The transcript is in, the take has not seen it yet: the race is decided, the cancel still counts.
            transcriber->beforeAnswer = [&] { platform::postToMain(cancel); };
        }
        auto run = finish(prefs);
        if (when == When::whileTranscribing) {
            ASSERT_TRUE(waitUntil([&] { return transcriber->calls.size() == 1; }, "the transcription to start"));
            clock.advance(100.0);
            cancel();
        }
        ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
        QObject::disconnect(watch);
        transcriber->beforeAnswer = nullptr;
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(transcriber->calls.size(), when == When::whileTrimming ? 0u : 1u);
        EXPECT_EQ(take->viewModel().state(), RecordingState::idle());
        EXPECT_FALSE(take->cancelProcessing()) << "nothing left to cancel";
        EXPECT_FALSE(take->createdSession());
        EXPECT_TRUE(recordingsOnDisk(folders).empty());
        EXPECT_FALSE(coordinator.isRecording());
        EXPECT_EQ(coordinator.phase(), CapturePhase::idle);
        if (transcriber->holding)
            transcriber->release();
    }
    EXPECT_TRUE(sessions().empty());
}

TEST_F(Take, ATimeOutThatComesFirstFailsTheTakeEvenWhenTheAnswerFollows)
{
    transcriber->holding = true;
    record(nullptr, 0, 1, 0);
    auto run = finish(nullptr);
    ASSERT_TRUE(waitUntil([&] { return transcriber->calls.size() == 1; }, "the transcription to start"));
    EXPECT_EQ(coordinator.phase(), CapturePhase::transcribing);
    EXPECT_EQ(take->viewModel().state(), RecordingState::processing());
    clock.advance(149.9);
    EXPECT_EQ(take->viewModel().state(), RecordingState::processing());
    clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
    transcriber->release();
    platform::drainMainQueue();

    EXPECT_EQ(take->viewModel().state(),
              RecordingState::failed({"Couldn't transcribe this take",
                                      "The speech engine didn't answer in 150 seconds. Try again; if "
                                      "it keeps happening, pick another model on the Models screen."}));
    EXPECT_FALSE(take->cancelProcessing()) << "no transcription left to cancel";
    EXPECT_TRUE(sessions().empty());
    EXPECT_TRUE(recordingsOnDisk(folders).empty());
}

namespace {

// The pipeline past its polish gate: the real polish step on the local service with scripted models.
class PolishedTake : public parlane::testing::PolishStepFixture {
protected:
    PolishedTake()
    {
        take = make(coordinator);
        prefs = std::make_shared<UserPreferences>();
        prefs->setTrimSilence(false);
        context().insert(prefs);
        context().insert(before);
        context().insert(after);
        context().save();
        transcriber->result.text = "we deploy the krellix build on thursday afternoon";
    }
    ~PolishedTake() override
    {
        take.reset();
        platform::joinWorkers();
        platform::drainMainQueue();
    }

    // A run that reports to `reportTo`.
    std::unique_ptr<TakeRun> make(RecordingCoordinator& reportTo)
    {
        input = std::make_shared<FakeAudioInput>(kMono16k);
        TakeParts parts{std::make_shared<AudioRecorder>([input = input] { return input; },
                                                        std::make_shared<platform::FixedAudioDeviceInfo>(std::nullopt),
                                                        clock, folders, recordingsInUse),
                        transcriber,
                        nullptr,
                        reportTo,
                        permissions,
                        clock,
                        engines()};
        return std::make_unique<TakeRun>(nullptr, std::move(parts));
    }

    // Records a second of speech and stops: the pipeline runs on the recording.
    void recordAndStop()
    {
        Started started(take->start(prefs));
        EXPECT_TRUE(waitUntil([&] { return started.ended(); }, "the take to start"));
        EXPECT_TRUE(input->feed(FakeAudioInput::tone(kMono16k, 16000, 440, 0.5f, 0)));
        clock.advance(1.0);
        auto run = platform::spawn([&](std::stop_token) { return take->stop(context(), prefs); });
        EXPECT_TRUE(waitUntil([&] { return run.isFinished(); }, "the take to end"));
        EXPECT_EQ(take->viewModel().state(), RecordingState::done());
        EXPECT_TRUE(recordingsOnDisk(folders).empty());
    }

    // Runs a take; answers the record as the store file holds it after the take.
    std::shared_ptr<DictationSession> runTake()
    {
        recordAndStop();
        platform::ModelContainer reopened{recordSchema(), dir / "default.store"};
        const auto stored = reopened.mainContext().fetch<DictationSession>();
        return stored.size() == 1 ? stored[0] : nullptr;
    }

    parlane::testing::TempDir library;
    const platform::Library folders{library.path()};
    std::shared_ptr<ScriptedTranscriber> transcriber = std::make_shared<ScriptedTranscriber>();
    std::shared_ptr<WordReplacement> before =
        std::make_shared<WordReplacement>("krellix", "Krellix", true, false, true);
    std::shared_ptr<WordReplacement> after = std::make_shared<WordReplacement>("Thursday", "Thu", true, true, false);
    std::shared_ptr<UserPreferences> prefs;
    RecordingCoordinator coordinator;
    Permissions permissions{Permissions::answering([] { return true; })};
    std::shared_ptr<FakeAudioInput> input; // the microphone of the latest run
    std::unique_ptr<TakeRun> take;
};

} // namespace

TEST_F(PolishedTake, IsPolishedWithItsTermsThenCorrectedAgainAndSaved)
{
    prefs->setSelectedPolishModelID("m.gguf");
    loader.book().add(ModelScript::pieces({"We deploy the Crelix build on Thursday afternoon."}));
    std::vector<CapturePhase> phases;
    auto watch = QObject::connect(&coordinator, &RecordingCoordinator::phaseChanged,
                                  [&](CapturePhase phase) { phases.push_back(phase); });
    const auto record = runTake();
    QObject::disconnect(watch);

    ASSERT_TRUE(record);
    EXPECT_EQ(record->rawTranscript(), "we deploy the krellix build on thursday afternoon");
    EXPECT_EQ(record->polishedText(), "We deploy the Krellix build on Thu afternoon.");
    EXPECT_EQ(record->editedText(), record->polishedText());
    EXPECT_EQ(record->polishModelID(), "m.gguf");
    EXPECT_EQ(record->polishDidFallBack(), false);
    EXPECT_EQ(record->polishSkipped(), false);
    EXPECT_EQ(record->styleID(), "magic");
    EXPECT_EQ(phases,
              (std::vector<CapturePhase>{CapturePhase::recording, CapturePhase::transcribing, CapturePhase::polishing,
                                         CapturePhase::idle}));
    EXPECT_EQ(before->hitCount(), 1);
    EXPECT_EQ(after->hitCount(), 1);
}

TEST_F(PolishedTake, ReportsEveryPhaseToTheCoordinatorItWasGiven)
{
    RecordingCoordinator own;
    take = make(own);
    prefs->setSelectedPolishModelID("m.gguf");
    loader.book().add(ModelScript::pieces({"We deploy the Krellix build on Thursday afternoon."}));
    std::vector<CapturePhase> phases, otherPhases;
    QObject::connect(&own, &RecordingCoordinator::phaseChanged, [&](CapturePhase phase) { phases.push_back(phase); });
    auto watch = QObject::connect(&coordinator, &RecordingCoordinator::phaseChanged,
                                  [&](CapturePhase phase) { otherPhases.push_back(phase); });
    const auto record = runTake();
    QObject::disconnect(watch);

    ASSERT_TRUE(record);
    EXPECT_EQ(record->polishedText(), "We deploy the Krellix build on Thu afternoon.");
    EXPECT_EQ(phases,
              (std::vector<CapturePhase>{CapturePhase::recording, CapturePhase::transcribing, CapturePhase::polishing,
                                         CapturePhase::idle}));
    EXPECT_TRUE(otherPhases.empty()) << "another coordinator hears nothing of the take";
}

TEST_F(PolishedTake, ALocalEngineWithoutAModelIsNotPolishedButStillCorrectedAndSaved)
{
    transcriber->result.text = "we deploy the krellix build on Thursday afternoon";
    const auto record = runTake();
    ASSERT_TRUE(record);
    EXPECT_EQ(loader.book().started(), 0);
    EXPECT_EQ(record->polishedText(), "");
    EXPECT_EQ(record->polishSkipped(), false);
    EXPECT_FALSE(record->polishDidFallBack());
    EXPECT_EQ(record->editedText(), "we deploy the Krellix build on Thu afternoon");
    EXPECT_EQ(after->hitCount(), 1);
}

TEST_F(PolishedTake, TranscriptOnlyOrSwitchedOffTakesAreNeverPolished)
{
    prefs->setSelectedPolishModelID("m.gguf");
    struct Case {
        const char* name;
        bool transcriptOnly;
        bool polishEnabled;
        bool autoStartPolish;
        std::string styleID;
        bool polishSkipped;
    };
    const Case cases[] = {
        {"transcript only", true, true, true, "verbatim", true},
        {"polish switch off", false, false, true, "magic", false},
        {"automatic polish off", false, true, false, "magic", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.setSkipPolish(c.transcriptOnly);
        prefs->setPolishEnabled(c.polishEnabled);
        prefs->setAutoStartPolish(c.autoStartPolish);
        loader.book().add(ModelScript::pieces({"We deploy the Krellix build on Thursday afternoon."}));
        take = make(coordinator);
        recordAndStop();
        ASSERT_TRUE(take->createdSession());
        EXPECT_EQ(take->createdSession()->styleID(), c.styleID);
        EXPECT_EQ(take->createdSession()->polishSkipped(), c.polishSkipped);
        EXPECT_EQ(take->createdSession()->polishedText(), "");
        EXPECT_FALSE(take->createdSession()->polishModelID());
    }
    coordinator.setSkipPolish(false);
    EXPECT_EQ(loader.book().started(), 0);
}
