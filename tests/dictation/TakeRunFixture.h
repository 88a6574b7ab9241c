#pragma once
// A take run on the fake microphone behind doors, the real recorder and store, and a scripted transcriber, on the
// manual clock: the fixture of the take's tests (TakeRunTest.cpp, TakeRunSavingTest.cpp, TakeRunPolishedTest.cpp).

#include "dictation/AudioRecorder.h"
#include "dictation/Permissions.h"
#include "dictation/RecordingCoordinator.h"
#include "dictation/RecordingsInUse.h"
#include "dictation/TakeRun.h"
#include "dictation/TakeTranscriber.h"
#include "dictation/TranscriptionResult.h"
#include "dictation/TranscriptionService.h"
#include "model/DictationSession.h"
#include "model/RecordSchema.h"
#include "model/UserPreferences.h"
#include "platform/async/FirstAnswer.h"
#include "platform/async/MainThread.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/Worker.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioInput.h"
#include "platform/store/ModelContainer.h"
#include "support/Started.h"
#include "support/TempDir.h"
#include "support/ThreadGate.h"
#include "support/WaitUntil.h"
#include "support/platform/async/ManualClock.h"
#include "support/platform/audio/FakeAudioInput.h"
#include "support/platform/audio/RecordingSoundPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace parlane::testing {

inline const platform::AudioFormat kMono16k = platform::AudioFormat::floatMono(16000);

// The fake microphone with doors in front of start, stop and pause, for a device that stops answering.
class GatedInput final : public platform::AudioInput {
public:
    platform::AudioFormat format() const override { return inner.format(); }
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

    platform::FakeAudioInput inner{kMono16k};
    ThreadGate startGate, stopGate, pauseGate;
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

inline std::vector<std::filesystem::path> recordingsOnDisk(const platform::Library& library)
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
        ASSERT_EQ(take->viewModel().state().kind(), RecordingState::Kind::recording);
    }

    // Feeds `seconds` of a tone (or of quiet), moving the clock along with it.
    void speak(double seconds, float amplitude = 0.5f)
    {
        for (int i = 0; i < int(std::lround(seconds * 10)); ++i) {
            ASSERT_TRUE(input->inner.feed(platform::FakeAudioInput::tone(kMono16k, 1600, 440, amplitude, fed_)));
            fed_ += 1600;
            clock.advance(0.1);
        }
    }

    // One tenth of a second at `level`, which the take has seen before the test goes on; the clock stays.
    void say(float level)
    {
        const int before = levelsSeen_;
        ASSERT_TRUE(input->inner.feed(platform::FakeAudioInput::tone(kMono16k, 1600, 440, level * float(M_SQRT2), fed_)));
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

    TempDir library;
    const platform::Library folders{library.path()};
    TempDir storeFolder;
    platform::ManualClock clock;
    std::shared_ptr<RecordingsInUse> recordingsInUse = std::make_shared<RecordingsInUse>();
    RecordingCoordinator coordinator;
    std::shared_ptr<GatedInput> input = std::make_shared<GatedInput>();
    std::shared_ptr<AudioRecorder> recorder = newRecorder();
    std::shared_ptr<ScriptedTranscriber> transcriber = std::make_shared<ScriptedTranscriber>();
    std::shared_ptr<platform::RecordingSoundPlayer> sounds = std::make_shared<platform::RecordingSoundPlayer>();
    platform::ModelContainer store{recordSchema(), storeFolder / "default.store"};
    ThreadGate probeGate;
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

} // namespace parlane::testing
