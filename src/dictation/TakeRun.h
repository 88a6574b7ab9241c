#pragma once
// The script of one take, on the main thread: it owns the take's recorder and runs the take from the microphone to
// the saved record, writing what the panel shows into its view model and the take's phase into the coordinator.
//
//     start   the microphone asked for, the recorder started, levels and recording time followed
//     stop    the recorder stopped, then `transcribe`: trim, transcribe under the deadline, dictionary, save,
//             polish, dictionary again, and the last save, which counts the day's usage into the same context
//
// The recorder's start, stop, pause and resume each race a 10-second limit, the transcription its own limit; a
// losing call keeps running on a worker with only what it co-owns (the recorder, the transcriber) and its late
// answer is dropped, a late recording deleted. Destroying the run ends its timer and level loop, cancels its races,
// and stops and deletes a recording still running; the coroutines it started then return without touching it.

#include "dictation/AudioRecorder.h"
#include "dictation/PolishEngines.h"
#include "dictation/RecordingViewModel.h"
#include "dictation/SilenceMonitor.h"
#include "dictation/TakeTranscriber.h"
#include "platform/async/AsyncStream.h"
#include "platform/async/Clock.h"
#include "platform/async/Lifetime.h"
#include "platform/async/TaskHandle.h"

#include <QObject>
#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace parlane {

namespace platform {
class ModelContext;
class SoundPlayer;
class TaskScope;
} // namespace platform

class DictationSession;
class Permissions;
class RecordingCoordinator;
struct Style;
class UserPreferences;

// What a take works with. The recorder and the transcriber are required; the coordinator, the permissions and the
// clock must outlive the run.
struct TakeParts {
    std::shared_ptr<AudioRecorder> recorder;
    std::shared_ptr<TakeTranscriber> transcriber;
    std::shared_ptr<platform::SoundPlayer> sounds; // none: no sound plays
    RecordingCoordinator& coordinator;
    Permissions& permissions;
    platform::Clock& clock;
    PolishEngines polish; // the services the polish step runs on
    platform::TaskScope* tasks = nullptr; // keeps the take's loops too, when given
};

class TakeRun final : public QObject {
    Q_OBJECT
public:
    // Seconds a take of the given length may take to transcribe.
    using DeadlineRule = std::function<double(double)>;

    // An empty `transcriptionDeadline` is the default rule.
    TakeRun(DeadlineRule transcriptionDeadline, TakeParts parts, QObject* parent = nullptr);
    ~TakeRun() override;
    TakeRun(const TakeRun&) = delete;
    TakeRun& operator=(const TakeRun&) = delete;

    // 150 s below 30 s of audio (also for a length that is no number), else twice the length plus 90, at most 300.
    static double defaultTranscriptionDeadline(double seconds);

    // Refuses a take whose transcription engine cannot run (the transcriber's refusal), else asks for the
    // microphone, then starts the recorder; ends `recording`, or `failed`/`idle` when it can't.
    QCoro::Task<void> start(std::shared_ptr<UserPreferences> preferences);
    // Stops the recorder and runs the whole script on what it recorded, in `context`, before returning.
    QCoro::Task<void> stop(platform::ModelContext& context, std::shared_ptr<UserPreferences> preferences);
    // Stops the recorder and deletes its recording; leaves a running transcription alone (see cancelProcessing).
    QCoro::Task<void> cancel();
    // Pauses or resumes the recorder; only while `recording`.
    QCoro::Task<void> togglePause();
    // Back to `idle` with no time or levels; the saved record stays.
    void reset();
    // Cancels the take while it is processing and not yet polishing: a running transcription at once, a trimming
    // or a transcript that has just come back at the next step. False when there is nothing it can cancel.
    bool cancelProcessing();

    // What the panel shows.
    const RecordingViewModel& viewModel() const { return viewModel_; }
    // The record the take saved; none before.
    const std::shared_ptr<DictationSession>& createdSession() const { return createdSession_; }

signals:
    // The silence monitor asks for the take to finish; the take's owner decides.
    void silenceStop();

private:
    // One transcription, given the stop request of its race.
    using TranscriptionOperation = std::function<QCoro::Task<TranscriptionResult>(std::stop_token)>;

    // The script from the recording on, every save `context`'s; the steps below, in their order. Ends `done`,
    // `failed` or `idle`. A take whose saves fail (a full disk) still ends `done` with its record, which stays in
    // the context until a save finds room.
    QCoro::Task<void> transcribe(std::filesystem::path url, platform::ModelContext& context,
                                 std::shared_ptr<UserPreferences> preferences, double length);
    // The take is processing and transcribing; the stop's instant noted when `stop` did not.
    void beginProcessing();
    // The transcription raced against its deadline. None when the take ended here (failed, cancelled) or the run
    // is gone; a cancel remembered meanwhile ends it too.
    QCoro::Task<std::optional<TranscriptionResult>> transcribeInTime(std::filesystem::path url, bool usesAppleSpeech,
                                                                     std::string modelID, double length);
    // A transcript of white space only: nothing to save or deliver.
    void endWithNothingSaid(const std::filesystem::path& url);
    // Verbatim for Transcript only, else the preferences' current Style, resolved against the roster.
    Style takeStyle(platform::ModelContext& context, const UserPreferences* preferences) const;
    // Inserts the record and saves it; false when the save was cancelled, which ends the take with nothing kept.
    bool saveFirst(platform::ModelContext& context, const std::shared_ptr<DictationSession>& record,
                   const std::filesystem::path& url);
    // Polishes `text` into the record when the Style, the preferences and an engine allow it.
    QCoro::Task<void> polishIfAsked(std::shared_ptr<DictationSession> record, Style style, std::string text,
                                    std::vector<std::string> terms, std::shared_ptr<UserPreferences> preferences);
    // Counts the take into the day's usage, saves, writes the timing line and ends `done`.
    void saveLast(platform::ModelContext& context, const DictationSession& record);
    // Races `operation` against `seconds`: its result, its error, TranscriptionError::timedOut or a
    // CancellationError from `cancelTranscribing_`. The operation must own what it uses.
    QCoro::Task<TranscriptionResult> transcribeWithDeadline(double seconds, TranscriptionOperation operation);

    // One level from the recorder: the view model keeps it, the coordinator and the silence monitor see it.
    void appendLevel(float level);
    // The common end of a take that stops early or fails: timers off, the file (if any) deleted, the coordinator
    // idle and no longer recording.
    void endTake(RecordingState state, std::optional<std::filesystem::path> fileToDelete = std::nullopt);
    // Stops this take's recorder in the background and deletes what it recorded; returns at once.
    void abandonRecorder();

    template <typename Call>
    auto raceRecorder(Call call);
    void scheduleElapsedTimer();
    void invalidateElapsedTimer();
    void startLevelLoop();
    void playSound(const char* name);
    // A recorder call that missed its limit fails the take and abandons the recorder; false for other errors.
    bool endIfRecorderTimedOut(const std::exception_ptr& failure);
    // Whether a cancel asked for while no transcription raced is due; then the take ends `idle`.
    bool endIfCancelled(const std::filesystem::path& url);

    RecordingViewModel viewModel_;
    DeadlineRule transcriptionDeadline_;
    std::shared_ptr<AudioRecorder> recorder_;
    std::shared_ptr<TakeTranscriber> transcriber_;
    std::shared_ptr<platform::SoundPlayer> sounds_;
    RecordingCoordinator& coordinator_;
    Permissions& permissions_;
    platform::Clock& clock_;
    PolishEngines polish_;
    platform::TaskScope* tasks_;

    std::shared_ptr<DictationSession> createdSession_;
    std::optional<platform::Clock::Instant> stopPressedAt_;
    // Present only while a transcription races; calling it cancels that transcription.
    std::function<void()> cancelTranscribing_;
    platform::TaskHandle<void> elapsedTimer_;
    std::optional<SilenceMonitor> silenceMonitor_;
    bool wantsSound_ = false;

    // While processing, before the transcript goes on to be saved: a cancel is remembered for the next step.
    bool cancellable_ = false;
    bool cancelRequested_ = false;
    std::optional<platform::AsyncStream<float>> levels_;
    platform::TaskHandle<void> levelLoop_;
    // Requested when the run goes: every race it runs answers with a cancellation.
    std::stop_source races_;
    // Ended first when the run goes: its coroutines check their guard after every wait.
    platform::Lifetime lifetime_;
};

} // namespace parlane
