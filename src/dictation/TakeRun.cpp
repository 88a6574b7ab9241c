#include "dictation/TakeRun.h"

#include "dictation/Permissions.h"
#include "dictation/RecordingCoordinator.h"
#include "dictation/SilenceTrimming.h"
#include "dictation/TakePolish.h"
#include "dictation/TranscriptionError.h"
#include "model/DictationSession.h"
#include "model/DictionaryReplacer.h"
#include "model/StyleRoster.h"
#include "model/UsageLedger.h"
#include "model/UserPreferences.h"
#include "model/WordReplacement.h"
#include "platform/async/CancellationError.h"
#include "platform/async/Deadline.h"
#include "platform/async/TaskScope.h"
#include "platform/async/Worker.h"
#include "platform/audio/SoundPlayer.h"
#include "platform/base/DomainError.h"
#include "platform/base/Uuid.h"
#include "platform/language/UnicodeText.h"
#include "platform/log/Logger.h"
#include "platform/speech/Locale.h"
#include "platform/store/ModelContext.h"
#include "polish/PolishEngineResolution.h"
#include "polish/PolishTimingLog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace parlane {

using platform::CancellationError;
using platform::Deadline;

namespace {

// Seconds a recorder call may take: its start, stop, pause or resume.
constexpr double kRecorderDeadline = 10.0;
// The recording time shown counts up in steps of this many seconds.
constexpr double kTickSeconds = 0.1;

// The category the take's failures are filed under in the log.
const platform::Logger& takeLogger()
{
    static const platform::Logger log("RecordingViewModel");
    return log;
}

void removeQuietly(const std::filesystem::path& file)
{
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// A recorder call raced against the recorder's limit. The call runs on a worker and holds only the recorder; a
// stop that answers after its race has been decided deletes the recording it returns, which nobody will read.
template <typename Call>
auto recorderRace(std::shared_ptr<AudioRecorder> recorder, Call call, std::stop_token caller, platform::Clock& clock)
{
    using R = std::invoke_result_t<Call&, AudioRecorder&>;
    auto work = [recorder = std::move(recorder), call](std::stop_token token) -> QCoro::Task<R> {
        auto job = [recorder, call]() -> R { return call(*recorder); };
        if constexpr (std::is_same_v<R, std::optional<AudioRecorder::Stopped>>) {
            auto stopped = co_await platform::onWorker(job);
            if (stopped && token.stop_requested())
                removeQuietly(stopped->url);
            co_return stopped;
        } else {
            co_return co_await platform::onWorker(job);
        }
    };
    return Deadline::race(clock, kRecorderDeadline, std::move(work), std::move(caller));
}

const auto startRecorder = [](AudioRecorder& recorder) { return recorder.start(); };
const auto stopRecorder = [](AudioRecorder& recorder) { return recorder.stop(); };
// Answers whether the recorder was paused before the toggle.
const auto flipPause = [](AudioRecorder& recorder) {
    const bool paused = recorder.isPaused();
    if (paused)
        recorder.resume();
    else
        recorder.pause();
    return paused;
};

// The transcription engine the preferences choose: the system's, or a local model (none when its id is empty).
struct EngineChoice {
    bool usesAppleSpeech = false;
    std::string modelID;
};

EngineChoice engineChoice(const UserPreferences* preferences)
{
    if (!preferences)
        return {};
    return {preferences->sttProviderChoice() == STTProvider::apple, preferences->selectedSTTModelID()};
}

const platform::Logger& historyLog()
{
    static const platform::Logger logger("history");
    return logger;
}

// Saves the take's context, flushed aside: the way to the paste does not wait for the disk. The failure, if any.
std::exception_ptr saveAside(platform::ModelContext& context)
{
    try {
        const platform::ModelContext::FlushingAside aside(context);
        context.save();
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

// The record stays in the context, and so in the journal of unsaved takes, until a save finds room.
void logUnsaved(const std::exception_ptr& failure)
{
    historyLog().warning("Could not save the take to the history: " + platform::describeError(failure));
}

// A length the record can store: the recorder's own figure, but never NaN, infinite or negative.
double storableLength(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
}

// The recording's length once quiet at its ends is cut; the length it had when the trim fails.
QCoro::Task<double> trimmedLength(std::filesystem::path url, double length)
{
    auto trim = [url] { return trimSilence(url); };
    std::optional<double> trimmed;
    try {
        trimmed = co_await platform::onWorker(trim);
    } catch (...) {
        // A trim that fails leaves the recording as it was.
    }
    co_return trimmed.value_or(length);
}

// The dictionary entries that belong before polishing, on the transcript; their hits counted.
struct DictionaryPass {
    std::vector<std::shared_ptr<WordReplacement>> entries;
    DictionaryResult corrected;
    std::vector<std::string> terms; // the replacements that hit, which polishing keeps as written
};

DictionaryPass dictionaryPass(platform::ModelContext& context, const std::string& text)
{
    DictionaryPass pass;
    try {
        pass.entries = context.fetch<WordReplacement>();
    } catch (...) {
    }
    pass.corrected = DictionaryReplacer::apply(pass.entries, text, false);
    DictionaryReplacer::recordHits(pass.corrected.hits, pass.entries, std::chrono::system_clock::now());
    for (const auto& entry : pass.entries)
        if (pass.corrected.hits.contains(entry->id()))
            pass.terms.push_back(entry->replacementWord());
    return pass;
}

// The language a record stores for the transcriber's locale: a tag such as "en-US", or none.
std::string languageTag(const std::optional<std::string>& locale)
{
    return locale ? platform::Locale::fromIdentifier(*locale).languageTag() : std::string();
}

// What the take heard, as its record stores it.
struct Heard {
    std::string transcript;
    std::string corrected;
    double length = 0;
    std::string sttModelID;
    std::string language;
};

// The take's history record before polishing, in `style`.
std::shared_ptr<DictationSession> newRecord(const Heard& heard, const UserPreferences* preferences, const Style& style)
{
    const bool keepsOriginal = !preferences || preferences->keepOriginalTranscriptOrDefault();
    auto record = std::make_shared<DictationSession>(
        platform::Uuid::random(), std::chrono::system_clock::now(), heard.length, std::nullopt,
        keepsOriginal ? heard.transcript : std::string(), std::string(), heard.corrected, heard.sttModelID,
        std::nullopt, heard.language, std::vector<std::string>{}, false);
    record->setPolishSkipped(!style.promptProfile.has_value());
    record->setStyleID(style.id.rawValue);
    record->setStyleName(style.displayName);
    return record;
}

} // namespace

template <typename Call>
auto TakeRun::raceRecorder(Call call)
{
    return recorderRace(recorder_, std::move(call), races_.get_token(), clock_);
}

TakeRun::TakeRun(DeadlineRule transcriptionDeadline, TakeParts parts, QObject* parent)
    : QObject(parent), transcriptionDeadline_(std::move(transcriptionDeadline)), recorder_(std::move(parts.recorder)),
      transcriber_(std::move(parts.transcriber)), sounds_(std::move(parts.sounds)), coordinator_(parts.coordinator),
      permissions_(parts.permissions), clock_(parts.clock), polish_(parts.polish), tasks_(parts.tasks)
{
    if (!recorder_ || !transcriber_)
        throw std::invalid_argument("TakeRun: a take needs its recorder and its transcriber");
    if (!transcriptionDeadline_)
        transcriptionDeadline_ = defaultTranscriptionDeadline;
}

TakeRun::~TakeRun()
{
    lifetime_.end();
    races_.request_stop();
    elapsedTimer_.cancel();
    levelLoop_.cancel();
    if (levels_)
        levels_->cancel();
    // A take that goes away while its recorder runs leaves no recording behind.
    abandonRecorder();
}

double TakeRun::defaultTranscriptionDeadline(double seconds)
{
    if (2 * seconds >= 60)
        return std::min(2 * seconds + 90, 300.0);
    return 150;
}

QCoro::Task<void> TakeRun::start(std::shared_ptr<UserPreferences> preferences)
{
    const auto guard = lifetime_.guard();
    // An engine that cannot hear the take refuses it before the microphone opens: nothing is recorded to lose.
    const auto engine = engineChoice(preferences.get());
    if (auto refusal = transcriber_->refusal(engine.usesAppleSpeech, engine.modelID)) {
        endTake(RecordingState::failed(std::move(*refusal)));
        co_return;
    }
    viewModel_.setState(RecordingState::requestingPermission());
    MicrophoneStatus microphone;
    try {
        microphone = co_await permissions_.microphoneStatus();
    } catch (...) {
        // The check itself could not run (no worker thread could be made for it).
        if (guard)
            endTake(RecordingState::failed(TakeFailure::couldNotStartRecording(std::current_exception())));
        co_return;
    }
    if (!guard)
        co_return;
    if (microphone.access != MicrophonePermission::Access::granted) {
        permissions_.showMicrophoneAlertOnce();
        endTake(RecordingState::failed(TakeFailure::microphoneOff(microphone.cause)));
        co_return;
    }
    wantsSound_ = preferences && preferences->playSound() == true;
    silenceMonitor_ =
        preferences && preferences->stopOnSilence() == true ? std::optional(SilenceMonitor{}) : std::nullopt;

    std::exception_ptr failure;
    try {
        co_await raceRecorder(startRecorder);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return; // the destructor abandoned the recorder
    if (failure) {
        if (endIfRecorderTimedOut(failure))
            co_return;
        if (platform::isCancellation(failure)) {
            abandonRecorder();
            endTake(RecordingState::idle());
        } else {
            endTake(RecordingState::failed(TakeFailure::couldNotStartRecording(failure)));
        }
        co_return;
    }
    if (!viewModel_.state().is(RecordingState::Kind::requestingPermission)) {
        // Stopped, cancelled or ended while the recorder was starting.
        abandonRecorder();
        co_return;
    }
    viewModel_.setState(RecordingState::recording());
    coordinator_.setPhase(CapturePhase::recording);
    if (wantsSound_)
        playSound("Tink");
    scheduleElapsedTimer();
    startLevelLoop();
}

QCoro::Task<void> TakeRun::stop(platform::ModelContext& context, std::shared_ptr<UserPreferences> preferences)
{
    const auto guard = lifetime_.guard();
    stopPressedAt_ = clock_.now();
    viewModel_.setIsPaused(false);
    invalidateElapsedTimer();
    silenceMonitor_.reset();

    std::optional<AudioRecorder::Stopped> stopped;
    std::exception_ptr failure;
    try {
        stopped = co_await raceRecorder(stopRecorder);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard) {
        if (stopped)
            removeQuietly(stopped->url);
        co_return;
    }
    if (failure) {
        if (!endIfRecorderTimedOut(failure))
            endTake(RecordingState::idle());
        co_return;
    }
    if (!stopped) {
        endTake(RecordingState::failed(TakeFailure::nothingRecorded()));
        co_return;
    }
    if (wantsSound_)
        playSound("Pop");
    co_await transcribe(stopped->url, context, std::move(preferences), stopped->duration);
}

QCoro::Task<void> TakeRun::cancel()
{
    const auto guard = lifetime_.guard();
    invalidateElapsedTimer();
    silenceMonitor_.reset();
    viewModel_.setIsPaused(false);
    try {
        const auto stopped = co_await raceRecorder(stopRecorder);
        if (stopped)
            removeQuietly(stopped->url);
    } catch (...) {
        // A recorder that failed or did not answer leaves nothing to delete here.
    }
    if (!guard)
        co_return;
    if (wantsSound_)
        playSound("Pop");
    viewModel_.setState(RecordingState::idle());
    coordinator_.setPhase(CapturePhase::idle);
}

QCoro::Task<void> TakeRun::togglePause()
{
    if (!viewModel_.state().is(RecordingState::Kind::recording))
        co_return;
    const auto guard = lifetime_.guard();
    bool wasPaused = false;
    try {
        wasPaused = co_await raceRecorder(flipPause);
    } catch (...) {
        // A cancelled wait changes nothing.
        if (guard)
            endIfRecorderTimedOut(std::current_exception());
        co_return;
    }
    if (!guard)
        co_return;
    if (wasPaused) {
        viewModel_.setIsPaused(false);
        coordinator_.setPhase(CapturePhase::recording);
        // A take that stopped meanwhile counts no more time.
        if (viewModel_.state().is(RecordingState::Kind::recording))
            scheduleElapsedTimer();
    } else {
        viewModel_.setIsPaused(true);
        coordinator_.setPhase(CapturePhase::paused);
        invalidateElapsedTimer();
    }
}

void TakeRun::reset()
{
    viewModel_.reset();
    coordinator_.setIsRecording(false);
    coordinator_.setPhase(CapturePhase::idle);
}

void TakeRun::appendLevel(float level)
{
    viewModel_.appendLevel(level);
    coordinator_.appendLevel(level);
    if (silenceMonitor_ && silenceMonitor_->observe(level, clock_.now()))
        emit silenceStop();
}

void TakeRun::endTake(RecordingState state, std::optional<std::filesystem::path> fileToDelete)
{
    if (const auto& failure = state.failure())
        takeLogger().logf(platform::LogLevel::error, "take failed: {}: {}", failure->title, failure->cause);
    invalidateElapsedTimer();
    silenceMonitor_.reset();
    viewModel_.setIsPaused(false);
    if (fileToDelete)
        removeQuietly(*fileToDelete);
    viewModel_.setState(std::move(state));
    coordinator_.setIsRecording(false);
    coordinator_.setPhase(CapturePhase::idle);
}

void TakeRun::abandonRecorder()
{
    auto abandon = [recorder = recorder_] {
        try {
            if (const auto stopped = recorder->stop())
                removeQuietly(stopped->url);
        } catch (...) {
        }
    };
    try {
        platform::startOnWorker(abandon);
    } catch (const std::system_error&) {
        // The pool refuses a job only when it has no thread at all: no call of the recorder is running then, so
        // its stop here waits for none.
        abandon();
    }
}

QCoro::Task<void> TakeRun::transcribe(std::filesystem::path url, platform::ModelContext& context,
                                      std::shared_ptr<UserPreferences> preferences, double length)
{
    const auto guard = lifetime_.guard();
    beginProcessing();
    const auto engine = engineChoice(preferences.get());
    const bool trimming = !preferences || preferences->trimSilenceOrDefault();

    if (trimming) {
        auto trimmed = trimmedLength(url, length);
        length = co_await std::move(trimmed);
        if (!guard) {
            removeQuietly(url);
            co_return;
        }
    }
    if (endIfCancelled(url))
        co_return;

    auto transcribing = transcribeInTime(url, engine.usesAppleSpeech, engine.modelID, length);
    const std::optional<TranscriptionResult> result = co_await std::move(transcribing);
    if (!result)
        co_return; // ended, or the run is gone
    const std::string text(platform::unicode::trimWhitespaceAndNewlines(result->text));
    if (text.empty()) {
        endWithNothingSaid(url);
        co_return;
    }

    const DictionaryPass dictionary = dictionaryPass(context, text);
    const Style style = takeStyle(context, preferences.get());
    const Heard heard{text, dictionary.corrected.text, storableLength(length),
                      engine.usesAppleSpeech ? std::string("apple-speech") : engine.modelID,
                      languageTag(result->locale)};
    const auto record = newRecord(heard, preferences.get(), style);
    if (!saveFirst(context, record, url))
        co_return;

    auto polishing = polishIfAsked(record, style, dictionary.corrected.text, dictionary.terms, preferences);
    co_await std::move(polishing);
    if (!guard)
        co_return;

    // The entries that belong after polishing, on the final text, polished or not.
    record->applyDictionary(dictionary.entries, true);
    saveLast(context, *record);
}

void TakeRun::beginProcessing()
{
    viewModel_.setState(RecordingState::processing());
    cancellable_ = true;
    cancelRequested_ = false;
    if (!stopPressedAt_)
        stopPressedAt_ = clock_.now();
    if (polish_.timingLog)
        polish_.timingLog->resetForTake();
    coordinator_.setPhase(CapturePhase::transcribing);
}

QCoro::Task<std::optional<TranscriptionResult>> TakeRun::transcribeInTime(std::filesystem::path url,
                                                                          bool usesAppleSpeech, std::string modelID,
                                                                          double length)
{
    const auto guard = lifetime_.guard();
    TranscriptionOperation operation = [transcriber = transcriber_, url, usesAppleSpeech,
                                        modelID](std::stop_token token) -> QCoro::Task<TranscriptionResult> {
        co_return co_await transcriber->transcribe(url, usesAppleSpeech, modelID, token);
    };
    std::optional<TranscriptionResult> result;
    std::exception_ptr failure;
    try {
        auto racing = transcribeWithDeadline(transcriptionDeadline_(length), std::move(operation));
        result = co_await std::move(racing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard) {
        removeQuietly(url);
        co_return std::nullopt;
    }
    if (failure) {
        endTake(platform::isCancellation(failure) ? RecordingState::idle()
                                                  : RecordingState::failed(TakeFailure::couldNotTranscribe(failure)),
                url);
        co_return std::nullopt;
    }
    if (endIfCancelled(url))
        co_return std::nullopt;
    cancellable_ = false;
    co_return result;
}

void TakeRun::endWithNothingSaid(const std::filesystem::path& url)
{
    removeQuietly(url);
    viewModel_.setState(RecordingState::done());
    coordinator_.setPhase(CapturePhase::idle);
}

Style TakeRun::takeStyle(platform::ModelContext& context, const UserPreferences* preferences) const
{
    StyleID styleID = Style::defaultStyle().id;
    if (coordinator_.skipPolish())
        styleID = Style::verbatim().id;
    else if (preferences)
        styleID = preferences->currentStyleID().value_or(preferences->defaultStyleID());
    return StyleRoster::resolve(styleID, context);
}

bool TakeRun::saveFirst(platform::ModelContext& context, const std::shared_ptr<DictationSession>& record,
                        const std::filesystem::path& url)
{
    context.insert(record);
    if (const auto failure = saveAside(context)) {
        if (platform::isCancellation(failure)) {
            // A take that ends here is not delivered: its record must not reach the store with a later save.
            context.remove(record);
            endTake(RecordingState::idle(), url);
            return false;
        }
        // The transcript exists and is delivered all the same; the first save that finds room (this take's last
        // one, or any later) stores it.
        logUnsaved(failure);
    }
    createdSession_ = record;
    removeQuietly(url);
    return true;
}

QCoro::Task<void> TakeRun::polishIfAsked(std::shared_ptr<DictationSession> record, Style style, std::string text,
                                         std::vector<std::string> terms, std::shared_ptr<UserPreferences> preferences)
{
    // The polish gate: a Style that can be polished, preferences that ask for it, and an engine that can run.
    if (!style.promptProfile || !preferences || !preferences->polishesAutomatically())
        co_return;
    const ResolvedPolishEngine engine = resolvePolishEngine(style, preferences.get(), polish_);
    if (engine.provider != PolishProvider::apple && !engine.localModelID)
        co_return;
    auto polishing =
        polishTake(coordinator_, polish_, std::move(record), engine, std::move(text), std::move(style), std::move(terms));
    co_await std::move(polishing);
}

void TakeRun::saveLast(platform::ModelContext& context, const DictationSession& record)
{
    // The one place the day's usage is counted: every take that saves a record ends done with it and is delivered,
    // so it counts here, in the take's last save into its own context (one transaction, one flush).
    UsageLedger::countTake(context, record.editedText(), record.duration());
    if (const auto failure = saveAside(context))
        logUnsaved(failure);
    if (stopPressedAt_ && polish_.timingLog)
        polish_.timingLog->takeDidFinish(platform::secondsBetween(*stopPressedAt_, clock_.now()), clock_);
    stopPressedAt_.reset();
    viewModel_.setState(RecordingState::done());
    coordinator_.setPhase(CapturePhase::idle);
}

QCoro::Task<TranscriptionResult> TakeRun::transcribeWithDeadline(double seconds, TranscriptionOperation operation)
{
    const auto guard = lifetime_.guard();
    std::stop_source cancelSource;
    std::stop_callback onGone(races_.get_token(), [cancelSource]() mutable { cancelSource.request_stop(); });
    cancelTranscribing_ = [cancelSource]() mutable { cancelSource.request_stop(); };

    std::optional<platform::Result<TranscriptionResult>> outcome;
    try {
        const auto expired = std::make_exception_ptr(TranscriptionError::timedOut(seconds));
        outcome.emplace(platform::Result<TranscriptionResult>::success(
            co_await Deadline::race(clock_, seconds, std::move(operation), cancelSource.get_token(), expired)));
    } catch (...) {
        outcome.emplace(platform::Result<TranscriptionResult>::failure(std::current_exception()));
    }
    if (guard) {
        cancelTranscribing_ = nullptr;
        // A cancel that came after the answer but before this step saw it still counts.
        if (cancelSource.stop_requested() && outcome->hasValue())
            cancelRequested_ = true;
    }
    co_return std::move(*outcome).get();
}

bool TakeRun::cancelProcessing()
{
    if (cancelTranscribing_) {
        const auto cancelNow = cancelTranscribing_;
        cancelNow();
        return true;
    }
    if (viewModel_.state().is(RecordingState::Kind::processing) && cancellable_) {
        cancelRequested_ = true;
        return true;
    }
    return false;
}

bool TakeRun::endIfRecorderTimedOut(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Deadline::Expired& expired) {
        abandonRecorder();
        endTake(RecordingState::failed(TakeFailure::micTimeout(expired.seconds)));
        return true;
    } catch (...) {
        return false;
    }
}

bool TakeRun::endIfCancelled(const std::filesystem::path& url)
{
    if (!cancelRequested_)
        return false;
    cancellable_ = false;
    cancelRequested_ = false;
    endTake(RecordingState::idle(), url);
    return true;
}

void TakeRun::scheduleElapsedTimer()
{
    invalidateElapsedTimer();
    const auto guard = lifetime_.guard();
    auto tick = [this, guard](std::stop_token token) -> QCoro::Task<void> {
        const auto interval = platform::seconds(kTickSeconds);
        auto next = clock_.now() + interval;
        while (!token.stop_requested()) {
            co_await clock_.sleep(next - clock_.now(), token);
            if (!guard || token.stop_requested())
                co_return;
            viewModel_.setElapsed(viewModel_.elapsed() + kTickSeconds);
            // A late tick does not bunch the next ones up: the count is of ticks, not of time.
            next = std::max(next + interval, clock_.now());
        }
    };
    elapsedTimer_ = platform::startIn(tasks_, std::move(tick));
}

void TakeRun::invalidateElapsedTimer()
{
    if (!elapsedTimer_.isValid())
        return;
    elapsedTimer_.cancel();
    elapsedTimer_ = {};
}

void TakeRun::startLevelLoop()
{
    levels_ = recorder_->levels();
    auto loop = [this, guard = lifetime_.guard(), stream = *levels_](std::stop_token token) -> QCoro::Task<void> {
        while (const auto level = co_await stream.next(token)) {
            if (!guard)
                co_return;
            appendLevel(*level);
        }
    };
    levelLoop_ = platform::startIn(tasks_, std::move(loop));
}

void TakeRun::playSound(const char* name)
{
    if (sounds_)
        sounds_->play(name);
}

} // namespace parlane
