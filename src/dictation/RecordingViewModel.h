#pragma once
// The controller of one take, on the main thread: owns the take's recorder, publishes what the recording panel
// shows (state, elapsed time, recent levels, the saved record), mirrors the take's phase into the coordinator,
// and carries the pipeline from the stopped recording to the saved, polished record.
//
// The recorder's start, stop, pause and resume each race a 10-second limit, the transcription its own limit;
// a losing call keeps running on a worker with only what it co-owns (the recorder, the transcriber) and its
// late answer is dropped, a late recording deleted. Destroying the view model ends its timer and level loop,
// cancels its races, and stops and deletes a recording still running; the coroutines it started then return
// without touching it.

#include "dictation/AudioRecorder.h"
#include "dictation/PolishEngines.h"
#include "dictation/RecordingState.h"
#include "dictation/SilenceMonitor.h"
#include "dictation/TakeTranscriber.h"
#include "platform/async/AsyncStream.h"
#include "platform/async/Clock.h"
#include "platform/async/Lifetime.h"
#include "platform/async/TaskHandle.h"

#include <QObject>
#include <QCoro/QCoroTask>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace parlane {

namespace platform {
class ModelContext;
class SoundPlayer;
class TaskScope;
} // namespace platform

class DictationSession;
class RecordingCoordinator;
class UserPreferences;

// What a take works with. The recorder and the transcriber are required; the coordinator and the clock must
// outlive the view model.
struct TakeParts {
    std::shared_ptr<AudioRecorder> recorder;
    std::shared_ptr<TakeTranscriber> transcriber;
    std::shared_ptr<platform::SoundPlayer> sounds; // none: no sound plays
    RecordingCoordinator& coordinator;
    platform::Clock& clock;
    PolishEngines polish; // the services the polish step runs on
    platform::TaskScope* tasks = nullptr; // keeps the take's loops too, when given
};

class RecordingViewModel final : public QObject {
    Q_OBJECT
public:
    // Seconds a take of the given length may take to transcribe.
    using DeadlineRule = std::function<double(double)>;
    // One transcription, given the stop request of its race.
    using TranscriptionOperation = std::function<QCoro::Task<TranscriptionResult>(std::stop_token)>;

    static constexpr double kRecorderDeadline = 10.0;
    static constexpr std::size_t kMaxLevels = 100;
    static constexpr double kTickSeconds = 0.1;
    // The take's last save, given the context, the finished record and the take's length: it may add rows of its
    // own to the same transaction and reports its own failures; a failure of the record's part is ignored.
    using FinalSave = std::function<void(platform::ModelContext&, const DictationSession&, double)>;

    // An empty `transcriptionDeadline` is the default rule.
    RecordingViewModel(DeadlineRule transcriptionDeadline, TakeParts parts, QObject* parent = nullptr);
    ~RecordingViewModel() override;
    RecordingViewModel(const RecordingViewModel&) = delete;
    RecordingViewModel& operator=(const RecordingViewModel&) = delete;

    // 150 s below 30 s of audio (also for a length that is no number), else twice the length plus 90, at most 300.
    static double defaultTranscriptionDeadline(double seconds);

    // Refuses a take whose transcription engine cannot run (the transcriber's refusal), else asks for the
    // microphone, then starts the recorder; ends `recording`, or `failed`/`idle` when it can't.
    QCoro::Task<void> start(std::shared_ptr<UserPreferences> preferences);
    // Stops the recorder and runs the whole pipeline on what it recorded before returning.
    QCoro::Task<void> stop(platform::ModelContext& context, std::shared_ptr<UserPreferences> preferences);
    // Stops the recorder and deletes its recording; leaves a running transcription alone (see cancelProcessing).
    QCoro::Task<void> cancel();
    // Pauses or resumes the recorder; only while `recording`.
    QCoro::Task<void> togglePause();
    // Back to `idle` with no time or levels; the saved record stays.
    void reset();
    // One level from the recorder: the newest kMaxLevels are kept; the coordinator and the silence monitor see it.
    void appendLevel(float level);
    // The common end of a take that stops early or fails: timers off, the file (if any) deleted, the coordinator
    // idle and no longer recording.
    void endTake(RecordingState state, std::optional<std::filesystem::path> fileToDelete = std::nullopt);
    // Stops this take's recorder in the background and deletes what it recorded; returns at once.
    void abandonRecorder();

    // The pipeline: trim, transcribe under the deadline, correct, save, polish, correct again, save. Ends `done`,
    // `failed` or `idle`. A take whose saves fail (a full disk) still ends `done` with its record, which stays in
    // the context until a save finds room.
    QCoro::Task<void> transcribe(std::filesystem::path url, platform::ModelContext& context,
                                 std::shared_ptr<UserPreferences> preferences, double length);
    // Races `operation` against `seconds`: its result, its error, TranscriptionError::timedOut or a
    // CancellationError from cancelTranscribing. The operation must own what it uses.
    QCoro::Task<TranscriptionResult> transcribeWithDeadline(double seconds, TranscriptionOperation operation);
    // Cancels the take while it is processing and not yet polishing: a running transcription at once, a trimming
    // or a transcript that has just come back at the next step. False when there is nothing it can cancel.
    bool cancelProcessing();
    // Replaces the plain save that ends a saved take; set before the take stops.
    void setFinalSave(FinalSave save) { finalSave_ = std::move(save); }

    const RecordingState& state() const { return state_; }
    double elapsed() const { return elapsed_; }
    const std::vector<float>& rmsValues() const { return rmsValues_; }
    const std::shared_ptr<DictationSession>& createdSession() const { return createdSession_; }
    const std::optional<double>& deliveredDuration() const { return deliveredDuration_; }
    bool isPaused() const { return isPaused_; }
    const std::optional<platform::Clock::Instant>& stopPressedAt() const { return stopPressedAt_; }
    const std::shared_ptr<AudioRecorder>& recorder() const { return recorder_; }
    const std::shared_ptr<TakeTranscriber>& transcriber() const { return transcriber_; }
    // Present only while a transcription races; calling it cancels that transcription.
    const std::function<void()>& cancelTranscribing() const { return cancelTranscribing_; }
    bool hasElapsedTimer() const { return elapsedTimer_.isValid(); }
    const std::optional<SilenceMonitor>& silenceMonitor() const { return silenceMonitor_; }
    bool wantsSound() const { return wantsSound_; }
    const DeadlineRule& transcriptionDeadline() const { return transcriptionDeadline_; }

signals:
    // `state`, `cancelTranscribing` and `silenceMonitor` tell every assignment, the others only real changes.
    void stateChanged();
    void elapsedChanged();
    void rmsValuesChanged();
    void createdSessionChanged();
    void deliveredDurationChanged();
    void isPausedChanged();
    void stopPressedAtChanged();
    void cancelTranscribingChanged();
    void elapsedTimerChanged();
    void silenceMonitorChanged();
    void wantsSoundChanged();
    // The silence monitor asks for the take to finish; the take's owner decides.
    void silenceStop();

private:
    template <typename Call>
    auto raceRecorder(Call call);
    void setState(RecordingState state);
    void setElapsed(double value);
    void setRmsValues(std::vector<float> values);
    void setCreatedSession(std::shared_ptr<DictationSession> session);
    void setDeliveredDuration(std::optional<double> value);
    void setIsPaused(bool value);
    void setStopPressedAt(std::optional<platform::Clock::Instant> value);
    void setCancelTranscribing(std::function<void()> cancel);
    void setSilenceMonitor(std::optional<SilenceMonitor> monitor);
    void setWantsSound(bool value);
    void scheduleElapsedTimer();
    void invalidateElapsedTimer();
    void startLevelLoop();
    void playSound(const char* name);
    // A recorder call that missed its limit fails the take and abandons the recorder; false for other errors.
    bool endIfRecorderTimedOut(const std::exception_ptr& failure);
    // Whether a cancel asked for while no transcription raced is due; then the take ends `idle`.
    bool endIfCancelled(const std::filesystem::path& url);

    DeadlineRule transcriptionDeadline_;
    FinalSave finalSave_;
    std::shared_ptr<AudioRecorder> recorder_;
    std::shared_ptr<TakeTranscriber> transcriber_;
    std::shared_ptr<platform::SoundPlayer> sounds_;
    RecordingCoordinator& coordinator_;
    platform::Clock& clock_;
    PolishEngines polish_;
    platform::TaskScope* tasks_;

    RecordingState state_ = RecordingState::idle();
    double elapsed_ = 0;
    std::vector<float> rmsValues_;
    std::shared_ptr<DictationSession> createdSession_;
    std::optional<double> deliveredDuration_;
    bool isPaused_ = false;
    std::optional<platform::Clock::Instant> stopPressedAt_;
    std::function<void()> cancelTranscribing_;
    platform::TaskHandle<void> elapsedTimer_;
    std::optional<SilenceMonitor> silenceMonitor_;
    bool wantsSound_ = false;

    // While processing, before the transcript goes on to be saved: a cancel is remembered for the next step.
    bool cancellable_ = false;
    bool cancelRequested_ = false;
    std::optional<platform::AsyncStream<float>> levels_;
    platform::TaskHandle<void> levelLoop_;
    // Requested when the view model goes: every race it runs answers with a cancellation.
    std::stop_source races_;
    // Ended first when the view model goes: its coroutines check their guard after every wait.
    platform::Lifetime lifetime_;
};

} // namespace parlane
