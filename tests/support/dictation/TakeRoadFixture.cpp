/*
 * Builds the whole take road for tests and the helpers that drive it. The constructor counts
 * microphone alerts, puts the editor in front with "old clip" on the clipboard, records every
 * coordinator phase, and makes the panel manager. The manager's makeRun factory gives each take a
 * fresh fake microphone, recorder and transcriber. The fixture is itself the TakePanel the
 * commands talk to: it hands each call on to the manager and counts finishes in stopsAsked, which
 * the silence monitor's signal also raises. The feed helpers move the manual clock, push buffers
 * into the current input and wait for each buffer's level.
 */
#include "support/dictation/TakeRoadFixture.h"
#include "support/WaitUntil.h"

#include "model/DictationSession.h"
#include "platform/async/MainThread.h"
#include "platform/async/Worker.h"
#include "platform/audio/AudioFile.h"
#include "platform/base/LocalDay.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace parlane::testing {

namespace {
// The format of every fake microphone; the feed helpers rely on its 16000 frames a second, so 1600
// frames is 0.1 s.
const platform::AudioFormat kMono16k = platform::AudioFormat::floatMono(16000);
} // namespace

const platform::RunningApplication TakeRoadFixture::kEditor{4242, 0x400001, "Editor"};
const platform::RunningApplication TakeRoadFixture::kBrowser{5151, 0x500001, "Browser"};

int PanelHostDouble::count(const std::string& call) const
{
    return int(std::count(calls.begin(), calls.end(), call));
}

// Faults are collected rather than thrown, so a test checks them after the take; 16000 frames at
// the file's 16000 Hz give 1.0 in fileSeconds.
QCoro::Task<TranscriptionResult> CheckingTranscriber::transcribe(std::filesystem::path url, bool, std::string,
                                                                 std::stop_token)
{
    try {
        auto file = platform::AudioFile::openForReading(url);
        const auto format = file.fileFormat();
        if (format.sampleRate != 16000)
            formatFaults.push_back("rate " + std::to_string(format.sampleRate));
        if (format.channelCount != 1)
            formatFaults.push_back("channels " + std::to_string(format.channelCount));
        if (format.commonFormat != platform::SampleFormat::float32)
            formatFaults.push_back("not 32-bit float");
        fileSeconds.push_back(double(file.length()) / format.sampleRate);
    } catch (const std::exception& error) {
        formatFaults.push_back(error.what());
        // A file that cannot be opened records its error and -1, so fileSeconds still holds one
        // entry per call.
        fileSeconds.push_back(-1);
    }
    if (holding) {
        // The wait holds its own copy of the shared answer, so it lasts even if `held` is
        // replaced; only release() ends it.
        auto gate = held;
        co_await gate->wait();
    }
    co_return TranscriptionResult{text, 0.9f, {}, std::nullopt};
}

TakeRoadFixture::TakeRoadFixture()
{
    // Each microphone alert from the permissions counts in microphoneAlerts.
    permissions.setPresenter({[this] { ++microphoneAlerts; }, {}});
    workspace.front = kEditor;
    clipboard.setText("old clip");

    // The connection is kept so the destructor can cut it before the fixture's members go.
    phaseWatch_ = QObject::connect(&coordinator, &RecordingCoordinator::phaseChanged,
                                   [this](CapturePhase phase) { phases.push_back(phase); });

    makeManager(coachMark);
}

void TakeRoadFixture::makeManager(StyleCoachMarkHost& coachMarkHost)
{
    makeManager(panel, coachMarkHost);
}

void TakeRoadFixture::makeManager(RecordingPanelHost& panelHost, StyleCoachMarkHost& coachMarkHost)
{
    // The previous manager is destroyed before the new one is made, so only one manager exists at
    // a time.
    manager.reset();
    RecordingPanelManager::Services services{panelHost,
                                             coachMarkHost,
                                             {},
                                             {coordinator, delivery, router, engines(), &tasks}};
    // Called once per take: a new FakeAudioInput replaces `input`, and fed_ goes back to 0 so the
    // tone starts again at frame 0. A transcriber set by the test in takeTranscriber wins over the
    // checking one.
    services.makeRun = [this] {
        input = std::make_shared<platform::FakeAudioInput>(kMono16k);
        fed_ = 0;
        auto recorder = std::make_shared<AudioRecorder>([source = input] { return source; },
                                                        std::make_shared<platform::FixedAudioDeviceInfo>(std::nullopt),
                                                        clock, library, recordingsInUse);
        std::shared_ptr<TakeTranscriber> using_ = takeTranscriber ? takeTranscriber : transcriber;
        TakeParts parts{recorder, using_, nullptr, coordinator, permissions, clock, engines(), &tasks};
        auto run = std::make_unique<TakeRun>(nullptr, std::move(parts));
        // Both watches move to the new run, each disconnected first so an earlier run no longer
        // counts levels or stops.
        QObject::disconnect(levelWatch_);
        levelWatch_ =
            QObject::connect(&run->viewModel(), &RecordingViewModel::rmsValuesChanged, [this] { ++levelsSeen; });
        QObject::disconnect(silenceWatch_);
        silenceWatch_ = QObject::connect(run.get(), &TakeRun::silenceStop, [this] { ++stopsAsked; });
        return run;
    };
    manager = std::make_unique<RecordingPanelManager>(std::move(services));
}

TakeRoadFixture::~TakeRoadFixture()
{
    // Held transcriptions and microphone checks are let go first so no worker is left waiting,
    // then the watches are cut so teardown signals touch no counters, then the manager, workers
    // and main queue end before the coordinator returns to idle.
    transcriber->release(); // a transcription still held ends; a later settle is ignored
    microphoneGate.letGo();
    // A polish still running (the test failed before the take ended) finishes now, into a delivery still here.
    stopPolishServices();
    QObject::disconnect(phaseWatch_);
    QObject::disconnect(levelWatch_);
    QObject::disconnect(silenceWatch_);
    manager.reset();
    platform::joinWorkers();
    platform::drainMainQueue();
    coordinator.setIsRecording(false);
    coordinator.setSkipPolish(false);
    coordinator.setPhase(CapturePhase::idle);
    coordinator.setPreviousCallerApp(std::nullopt);
    platform::drainMainQueue();
}

std::shared_ptr<UserPreferences> TakeRoadFixture::addPreferences()
{
    auto prefs = std::make_shared<UserPreferences>();
    prefs->setStopOnSilence(true);
    prefs->setSelectedPolishModelID("m.gguf");
    prefs->setAlwaysCopyToClipboard(false);
    prefs->setHasSeenStyleCoachMark(true);
    // Saved at once, so a fetch from the store sees the row.
    context().insert(prefs);
    context().save();
    return prefs;
}

void TakeRoadFixture::requestTake(bool transcriptOnly)
{
    // The commands call back into this fixture as their panel, which hands show on to the manager.
    commands.start(*store, transcriptOnly);
}

void TakeRoadFixture::show(platform::ModelContainer& container, std::optional<platform::RunningApplication> callerApp)
{
    manager->show(container, std::move(callerApp));
}

void TakeRoadFixture::frontPanel()
{
    manager->frontPanel();
}

void TakeRoadFixture::finishTake()
{
    // Counted before the manager hears it, so feedQuietUntilStop sees finishes from the commands
    // and from the silence monitor alike.
    ++stopsAsked;
    manager->finishTake();
}

void TakeRoadFixture::cancelTake()
{
    manager->cancelTake();
}

void TakeRoadFixture::togglePauseTake()
{
    manager->togglePauseTake();
}

::testing::AssertionResult TakeRoadFixture::waitUntilRecording()
{
    return waitUntil(
        [&] {
            const auto kind = vm().state().kind();
            // A take that fails to start also leaves these two states, so callers check the state
            // after the wait.
            return kind != RecordingState::Kind::requestingPermission && kind != RecordingState::Kind::idle;
        },
        "the take to record");
}

void TakeRoadFixture::feedBuffer(platform::PcmBuffer buffer)
{
    // The clock moves by the buffer's length first: 1600 frames / 16000 = 0.1 s. A stopped or
    // paused input refuses the buffer and the assertion fails.
    clock.advance(double(buffer.frameLength()) / 16000);
    const int seen = levelsSeen;
    ASSERT_TRUE(input->feed(std::move(buffer)));
    ASSERT_TRUE(waitUntil([&] { return levelsSeen > seen; }, "the level of the buffer"));
    ASSERT_GT(levelsSeen, seen) << "the level of each buffer reaches the take";
}

void TakeRoadFixture::feed(double seconds, float amplitude)
{
    // Buffers count seconds × 10, rounded: feed(1.0) sends 10, feed(0.25) sends 3. fed_ carries
    // the frame index so the tone keeps its phase across calls.
    for (int i = 0; i < int(std::lround(seconds * 10)); ++i) {
        feedBuffer(platform::FakeAudioInput::tone(kMono16k, 1600, 440, amplitude, fed_));
        fed_ += 1600;
    }
}

void TakeRoadFixture::feedSamples(const std::vector<float>& samples)
{
    for (std::size_t at = 0; at < samples.size(); at += 1600) {
        // The last buffer may be short: 4000 samples go as 1600, 1600 and 800, and the 800 move
        // the clock 0.05 s.
        const auto frames = uint32_t(std::min<std::size_t>(1600, samples.size() - at));
        auto buffer = *platform::PcmBuffer::make(kMono16k, frames);
        std::copy_n(samples.begin() + std::ptrdiff_t(at), frames, buffer.floatChannelData(0));
        buffer.setFrameLength(frames);
        feedBuffer(std::move(buffer));
    }
}

double TakeRoadFixture::feedQuietUntilStop(float amplitude)
{
    const int stops = stopsAsked;
    double quiet = 0;
    // Stops when stopsAsked changes or after about five seconds of quiet; the returned figure then
    // sits near 5.0.
    while (stopsAsked == stops && quiet < 5.0) {
        feed(0.1, amplitude);
        quiet += 0.1;
    }
    return quiet;
}

std::shared_ptr<ScriptGate> TakeRoadFixture::finishIntoAStalledPolish()
{
    auto stall = std::make_shared<ScriptGate>();
    ModelScript stalling;
    // The scripted model writes "We deploy", then waits at the gate until the test lets it go.
    stalling.steps = {ScriptedStep::piece("We deploy"), ScriptedStep::stall(stall)};
    loader.book().add(stalling);
    requestTake();
    if (!waitUntilRecording())
        return nullptr;
    feed(1.0, 0.3f);
    commands.finish();
    const bool stalled =
        waitUntil([&] { return coordinator.phase() == CapturePhase::polishing && stall->isWaiting(); },
                  "the polish phase with the engine stalled");
    EXPECT_TRUE(stalled);
    return stalled ? stall : nullptr;
}

::testing::AssertionResult TakeRoadFixture::waitForOuts(int times)
{
    // A take ends after its polish, which on a real model lasts as long as the machine's load makes it.
    return waitUntilWorking([&] { return panel.count("out") >= times; },
                            "the panel to be ordered out " + std::to_string(times) + " times");
}

UsageTotals TakeRoadFixture::today()
{
    // Tallies count from the start of the local day that holds now.
    return UsageLedger::totals(UsageLedger::allTallies(context()),
                               platform::startOfLocalDay(std::chrono::system_clock::now()));
}

std::vector<std::shared_ptr<DictationSession>> TakeRoadFixture::sessions()
{
    return context().fetch<DictationSession>();
}

std::vector<std::filesystem::path> TakeRoadFixture::recordingsOnDisk() const
{
    std::vector<std::filesystem::path> files;
    // A missing folder gives an empty list instead of an error from the directory iterator.
    if (std::filesystem::exists(AudioRecorder::recordingsFolderURL(library)))
        for (const auto& entry : std::filesystem::directory_iterator(AudioRecorder::recordingsFolderURL(library)))
            files.push_back(entry.path());
    return files;
}

} // namespace parlane::testing
