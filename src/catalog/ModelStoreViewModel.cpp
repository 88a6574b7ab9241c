/*
 * Holds the state behind the model screens and runs model downloads on two paths. Speech models
 * load through the speech service while a poller turns folder bytes into progress; local models
 * stream events from the download service. Each path puts an id into the per-id maps (downloading,
 * progress, task, attempt) before its task starts. When the task ends it clears those entries only
 * if its attempt is still the current one, and then rescans what is installed. Every task checks
 * the lifetime guard after each wait, so nothing touches members once the destructor has begun.
 */
#include "catalog/ModelStoreViewModel.h"

#include "catalog/DownloadError.h"
#include "catalog/ModelDownloadService.h"
#include "catalog/ModelRegistry.h"
#include "catalog/SpeechModelService.h"
#include "platform/async/Deadline.h"
#include "platform/async/Worker.h"
#include "platform/async/CancellationError.h"
#include "platform/http/HttpError.h"
#include "platform/http/HttpSession.h"
#include "speech/common/CancellationError.h"
#include "speech/recognizer/AsrModels.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace parlane {
namespace {

// Lets the event loop turn once: a task started now runs its body after its starter has stored its handle.
QCoro::Task<void> nextTurn()
{
    auto awaiter =
        platform::withContinuation<void>([](platform::Continuation<void> continuation) { continuation.resume(); });
    co_await awaiter;
}

// Gives an unresolvable id and an absent folder the same error, no_such_file_or_directory, so
// deleteModel's caller has one case to handle.
[[noreturn]] void throwMissing(const fs::path& path)
{
    throw fs::filesystem_error("cannot remove the model", path,
                               std::make_error_code(std::errc::no_such_file_or_directory));
}

// Stores the value even when it compares equal, so parts that operator== ignores (for engines,
// anything but the ids) still update, silently. The return value reports whether the field changed
// and so whether to publish.
template <typename T>
bool assign(T& field, T value)
{
    if (field == value) {
        field = std::move(value);
        return false;
    }
    field = std::move(value);
    return true;
}

} // namespace

// registry_ is bound from the parameter's registry() once, so it names the same registry for this
// object's whole life.
ModelStoreViewModel::ModelStoreViewModel(ModelDownloadService& downloads, SpeechModelService* speech,
                                         HardwareInfo hardware, platform::Clock& clock, platform::TaskScope* scope,
                                         QObject* parent)
    : QObject(parent), downloads_(downloads), speech_(speech), registry_(downloads.registry()), clock_(clock),
      scope_(scope), hardwareInfo_(std::move(hardware))
{
}

// The lifetime ends first, so a task that resumes during the cancels below sees a dead guard
// before it touches a member. Then each download task is cancelled, then the pollers, rescans and
// retries kept in chores_.
ModelStoreViewModel::~ModelStoreViewModel()
{
    lifetime_.end();
    for (const auto& [id, task] : downloadTasks_) {
        task.cancel();
    }
    chores_.cancel();
}

// ---- fields

void ModelStoreViewModel::setModels(std::vector<ManifestModel> models)
{
    // No equality check here: a reload publishes even when the list is the same.
    models_ = std::move(models);
    emit modelsChanged();
}

void ModelStoreViewModel::setEngines(std::vector<Engine> engines)
{
    if (assign(engines_, std::move(engines))) {
        emit enginesChanged();
    }
}

void ModelStoreViewModel::setInstalledIDs(std::set<std::string> ids)
{
    if (assign(installedIDs_, std::move(ids))) {
        emit installedIDsChanged();
    }
}

void ModelStoreViewModel::setDiskUsage(std::int64_t bytes)
{
    if (assign(diskUsage_, bytes)) {
        emit diskUsageChanged();
    }
}

void ModelStoreViewModel::setNotice(std::optional<std::string> notice)
{
    if (assign(notice_, std::move(notice))) {
        emit noticeChanged();
    }
}

// Unlike the set* methods, these in-place helpers publish unconditionally, even when erasing an id
// that was never present.
void ModelStoreViewModel::storeProgress(const std::string& id, DownloadProgress progress)
{
    downloadProgress_[id] = std::move(progress);
    emit downloadProgressChanged();
}

void ModelStoreViewModel::removeProgress(const std::string& id)
{
    downloadProgress_.erase(id);
    emit downloadProgressChanged();
}

void ModelStoreViewModel::insertDownloadingID(const std::string& id)
{
    downloadingIDs_.insert(id);
    emit downloadingIDsChanged();
}

void ModelStoreViewModel::removeDownloadingID(const std::string& id)
{
    downloadingIDs_.erase(id);
    emit downloadingIDsChanged();
}

void ModelStoreViewModel::storeFailure(const std::string& id, std::string message)
{
    failures_[id] = std::move(message);
    emit failuresChanged();
}

void ModelStoreViewModel::removeFailure(const std::string& id)
{
    failures_.erase(id);
    emit failuresChanged();
}

void ModelStoreViewModel::removeInstalledID(const std::string& id)
{
    installedIDs_.erase(id);
    emit installedIDsChanged();
}

void ModelStoreViewModel::storeDownloadTask(const std::string& id, platform::TaskHandle<void> task)
{
    downloadTasks_[id] = std::move(task);
    emit downloadTasksChanged();
}

void ModelStoreViewModel::removeDownloadTask(const std::string& id)
{
    downloadTasks_.erase(id);
    emit downloadTasksChanged();
}

void ModelStoreViewModel::storeSttAttempt(const std::string& id, platform::Uuid attempt)
{
    sttAttempts_[id] = attempt;
    emit sttAttemptsChanged();
}

void ModelStoreViewModel::removeSttAttempt(const std::string& id)
{
    sttAttempts_.erase(id);
    emit sttAttemptsChanged();
}

// ---- catalogue and installed scan

void ModelStoreViewModel::refresh()
{
    // The manifest must be reloaded before models() is read; on a load that yields nothing, the
    // list is empty and the branch below clears the engines.
    registry_.loadManifest();
    setModels(registry_.models());
    // No manifest, no catalogue: the screens then say the manifest didn't load instead of offering the system
    // engines alone.
    if (models_.empty()) {
        setEngines({});
        return;
    }
    // The system engines' availability comes from the platform (neither is available on Linux).
    setEngines(Engine::catalog(models_, hardwareInfo_.physicalMemoryBytes, registry_.systemEngines()));
}

fs::path ModelStoreViewModel::speechModelFolder(const std::string& modelID) const
{
    // All model ids that map to the same version share one folder, and deleting or cancelling one
    // of them acts on that folder.
    return murmurik::AsrModels::defaultCacheDirectory(registry_.library(), SpeechModelService::versionOf(modelID));
}

std::int64_t ModelStoreViewModel::measureDiskUsage(const fs::path& modelsFolder,
                                                   const std::vector<fs::path>& speechFolders,
                                                   const fs::path& stagingFolder)
{
    // Static, and it reads only its arguments, so it can run on a worker thread.
    std::int64_t total = ModelRegistry::folderSize(modelsFolder, stagingFolder);
    for (const auto& folder : speechFolders) {
        total += ModelRegistry::folderSize(folder, stagingFolder);
    }
    return total;
}

QCoro::Task<void> ModelStoreViewModel::refreshInstalled()
{
    // Taken before the first wait; each check below stops the scan without storing anything once
    // the object is gone.
    const auto guard = lifetime_.guard();
    // A copy: a refresh may replace the list while this scan waits.
    const std::vector<ManifestModel> models = models_;
    std::set<std::string> installed;
    std::vector<fs::path> speechFolders;
    for (const auto& model : models) {
        // Speech models are asked about one by one, each with its own wait. Without a speech
        // service they are skipped and so count as not installed.
        if (model.type == "stt") {
            SpeechModelService* speech = speech_;
            if (!speech) {
                continue;
            }
            const auto version = SpeechModelService::versionOf(model.id);
            const bool present = co_await speech->modelsExist(version);
            if (!guard) {
                co_return;
            }
            if (present) {
                installed.insert(model.id);
                speechFolders.push_back(speechModelFolder(model.id));
            }
        } else if (registry_.isInstalled(model.id)) {
            installed.insert(model.id);
        }
    }
    // The installed set is published before the disk measure, so rows update without waiting for
    // the slow folder walk.
    setInstalledIDs(std::move(installed));

    // Everything the worker needs is captured by value and this is not captured, so the worker
    // thread reads no member.
    auto measure = [modelsFolder = registry_.modelsDirectory(), speechFolders = std::move(speechFolders),
                    staging = registry_.stagingDirectory().lexically_normal()] {
        return measureDiskUsage(modelsFolder, speechFolders, staging);
    };
    const std::int64_t total = co_await platform::onWorker(measure);
    if (!guard) {
        co_return;
    }
    setDiskUsage(total);
}

// ---- rows

std::vector<Engine> ModelStoreViewModel::engines(EngineRole role) const
{
    std::vector<Engine> out;
    std::ranges::copy_if(engines_, std::back_inserter(out),
                         [role](const Engine& engine) { return engine.role == role; });
    return out;
}

std::optional<Engine> ModelStoreViewModel::engine(const std::string& id) const
{
    const auto found = std::ranges::find(engines_, id, &Engine::id);
    return found == engines_.end() ? std::nullopt : std::optional(*found);
}

// The checks run in priority order: unavailable, built-in, downloading, installed, failed, not
// installed. A downloading id that is also in installedIDs therefore shows as downloading.
EngineInstallState ModelStoreViewModel::installState(const Engine& engine) const
{
    // The reason is cut only for a built-in polish engine whose reason ends with the download
    // hint, and only when some non-built-in polish engine is installed. For example, a reason of
    // "X" followed by the hint becomes "X".
    if (engine.unavailableReason) {
        std::string reason = *engine.unavailableReason;
        // Nothing to download when a local polish model is installed already.
        if (engine.isBuiltIn && engine.role == EngineRole::polish && reason.ends_with(Engine::downloadLocalPolishModel) &&
            std::ranges::any_of(engines_, [this](const Engine& local) {
                return local.role == EngineRole::polish && !local.isBuiltIn && installedIDs_.contains(local.id);
            }))
            reason.resize(reason.size() - Engine::downloadLocalPolishModel.size());
        return EngineInstallState::unavailable(std::move(reason));
    }
    if (engine.isBuiltIn) {
        return EngineInstallState::builtIn();
    }
    if (downloadingIDs_.contains(engine.id)) {
        const auto progress = downloadProgress_.find(engine.id);
        // Before the first progress sample arrives, the row shows zero bytes of the engine's size,
        // still transferring.
        return EngineInstallState::downloading(
            progress != downloadProgress_.end()
                ? progress->second
                : DownloadProgress{engine.id, 0, engine.sizeBytes, 0, DownloadPhase::transferring});
    }
    if (installedIDs_.contains(engine.id)) {
        return EngineInstallState::installed();
    }
    if (const auto failure = failures_.find(engine.id); failure != failures_.end()) {
        return EngineInstallState::failed(failure->second);
    }
    return EngineInstallState::notInstalled();
}

void ModelStoreViewModel::deleteModel(const Engine& engine)
{
    if (!engine.model) {
        return;
    }
    // A transcription model's target is its version folder; any other role's target is the
    // registry's installed path for the id.
    fs::path target;
    if (engine.role == EngineRole::transcription) {
        target = speechModelFolder(engine.model->id);
    } else {
        // An id that can't name a file of the models folder names nothing to remove.
        const auto path = registry_.installedPath(engine.model->id);
        if (!path) {
            throwMissing(registry_.modelsDirectory() / engine.model->id);
        }
        target = *path;
    }
    // remove_all reports nothing for a missing path; a model that is already gone is an error here.
    if (!fs::exists(fs::symlink_status(target))) {
        throwMissing(target);
    }
    // If remove_all throws, the id stays in installedIDs. diskUsage keeps its old value until the
    // next refreshInstalled().
    fs::remove_all(target);
    removeInstalledID(engine.id);
}

// ---- downloads

void ModelStoreViewModel::keep(platform::TaskHandle<void> task)
{
    // Kept tasks are cancelled by the destructor through chores_.
    chores_.keep(task);
}

void ModelStoreViewModel::download(const Engine& engine)
{
    // A second request for an id already downloading does nothing, so at most one download task
    // runs per id from this entry point.
    if (!engine.model || downloadingIDs_.contains(engine.id)) {
        return;
    }
    // Clearing the old failure first lets the row leave the failed state as soon as the download
    // starts.
    removeFailure(engine.id);
    if (engine.role == EngineRole::transcription) {
        startSpeechDownload(engine, *engine.model);
    } else {
        startLocalDownload(*engine.model);
    }
}

bool ModelStoreViewModel::isCurrentSpeechAttempt(const std::string& id, const platform::Uuid& attempt) const
{
    const auto entry = sttAttempts_.find(id);
    return entry != sttAttempts_.end() && entry->second == attempt;
}

// Example: attempt serial 3 is cancelled, which removes its token; then attempt 4 starts and ends,
// leaving latest at 4. When attempt 3 finishes late it finds no token and 4 ≠ 3, so it leaves the
// folder alone. With no later attempt, latest is 3, so attempt 3 may remove it.
bool ModelStoreViewModel::ownsSpeechFolder(const std::string& id, const SpeechAttempt& attempt) const
{
    if (const auto entry = sttAttempts_.find(id); entry != sttAttempts_.end()) {
        return entry->second == attempt.token;
    }
    const auto latest = latestSpeechAttempt_.find(id);
    return latest == latestSpeechAttempt_.end() || latest->second == attempt.serial;
}

QCoro::Task<std::int64_t> ModelStoreViewModel::measureSpeechDownloadBytes(fs::path folder)
{
    // A body in flight lives in the folder under a temporary name until it is whole; it counts through its
    // transfer only, not twice.
    auto measure = [folder = std::move(folder)] {
        // Nothing is excluded as a staging folder, and files carrying the HTTP session's temporary
        // prefix are skipped.
        return ModelRegistry::folderSize(folder, std::nullopt, platform::HttpSession::temporaryFilePrefix);
    };
    co_return co_await platform::onWorker(measure);
}

std::string ModelStoreViewModel::speechDownloadFailureText(const std::exception_ptr& error, bool systemSpeechRuns)
{
    static constexpr TransferFailureTexts texts{
        "No internet connection. Connect and try again \u2014 Apple Speech still works in the meantime.",
        "The connection dropped mid-download. The partial files were removed; try again.",
        "Couldn't reach the download server. Check your connection and try again.",
        std::nullopt,
    };
    // A copy, so the static texts stay the same for every call; only the offline line changes.
    TransferFailureTexts shown = texts;
    // Where the system has no transcriber of its own, nothing works in the meantime.
    if (!systemSpeechRuns)
        shown.offline = "No internet connection. Connect and try again.";
    return transferFailureText(error, shown);
}

bool ModelStoreViewModel::systemSpeechRuns() const
{
    // The first catalogue entry with the system speech id decides. An empty catalogue, or one
    // without that id, means it does not run.
    for (const Engine& engine : engines_)
        if (engine.id == Engine::appleSpeechID)
            return !engine.unavailableReason;
    return false;
}

namespace {

// Three kinds count as a cancellation: either library's cancellation error, and an HTTP error
// whose code is cancelled. Every other exception is a real failure.
bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const platform::CancellationError&) {
        return true;
    } catch (const murmurik::CancellationError&) {
        return true;
    } catch (const platform::HttpError& failure) {
        return failure.code() == platform::UrlErrorCode::cancelled;
    } catch (...) {
        return false;
    }
}

// A transfer still ending beside it removes its own temporary file meanwhile, and a pass of remove_all stops at an
// entry that went before it got there: passes go on while that is all that stopped them.
void removeFolder(const fs::path& folder)
{
    // The loop stops after a pass that succeeds or fails for any other reason. After 100 passes it
    // gives up; the error_code overload means nothing is thrown either way.
    for (int pass = 0; pass < 100; ++pass) {
        std::error_code error;
        fs::remove_all(folder, error);
        if (error != std::errc::no_such_file_or_directory)
            return;
    }
}

} // namespace

void ModelStoreViewModel::startSpeechDownload(const Engine& engine, const ManifestModel& model)
{
    const std::string id = engine.id;
    const auto version = SpeechModelService::versionOf(model.id);
    const fs::path folder = speechModelFolder(model.id);
    // Serials come from the one counter that local attempts also use, so they only grow across
    // both paths.
    const SpeechAttempt attempt{platform::Uuid::random(), nextAttempt_++};
    // State is recorded before the task starts, so a cancel() arriving at once finds the id in
    // flight.
    latestSpeechAttempt_[id] = attempt.serial;
    storeSttAttempt(id, attempt.token);
    insertDownloadingID(id);
    storeProgress(id, DownloadProgress{id, 0, model.sizeBytes, 0, DownloadPhase::transferring});

    // The task gets copies of everything it uses, because the Engine and the model it was called
    // with may be gone by the time it runs.
    auto run = [this, guard = lifetime_.guard(), id, model, version, folder, attempt](std::stop_token token) -> QCoro::Task<void> {
        // Its handle is stored before its body runs, so that its end step finds it.
        co_await nextTurn();
        if (!guard) {
            co_return;
        }
        const auto start = clock_.now();
        auto pollBody = [this, id, model, folder, attempt, start](std::stop_token pollToken) {
            return pollSpeechDownload(id, model, folder, attempt.token, start, std::move(pollToken));
        };
        // The poller is its own task, kept in chores_, so the destructor cancels it along with the
        // others.
        const auto poll = platform::startIn(scope_, std::move(pollBody));
        keep(poll);

        std::exception_ptr error;
        try {
            SpeechModelService* speech = speech_;
            if (!speech) {
                throw std::runtime_error("Speech models can't be downloaded right now.");
            }
            // The task's stop token reaches the speech service, so cancel() can interrupt the load
            // itself.
            co_await speech->loadModels(version, token);
        } catch (...) {
            error = std::current_exception();
        }
        // Once the object is gone, only the local poll handle is touched.
        if (!guard) {
            poll.cancel();
            co_return;
        }
        const bool cancelled = token.stop_requested();
        if (!error) {
            // Finished, but cancelled meanwhile: the user asked for no model.
            if (cancelled && ownsSpeechFolder(id, attempt)) {
                removeFolder(folder);
            }
        } else if (ownsSpeechFolder(id, attempt)) {
            // Partial files never stay behind.
            removeFolder(folder);
        }
        // cancel() has already removed a cancelled attempt's entries. A stale attempt leaves a
        // newer attempt's entries alone, and only a real, uncancelled error is shown as a failure.
        if (isCurrentSpeechAttempt(id, attempt.token)) {
            if (error && !cancelled && !isCancellation(error)) {
                storeFailure(id, speechDownloadFailureText(error, systemSpeechRuns()));
            }
            removeSttAttempt(id);
            removeProgress(id);
            removeDownloadingID(id);
            removeDownloadTask(id);
        }
        // The poller stops only after the rescan. Until then it keeps running, but it quits by
        // itself once the attempt is no longer current.
        co_await refreshInstalled();
        poll.cancel();
    };
    // The handle is stored after startIn returns; the task's nextTurn() keeps its body from
    // running before this line.
    storeDownloadTask(id, platform::startIn(scope_, std::move(run)));
}

QCoro::Task<void> ModelStoreViewModel::pollSpeechDownload(std::string id, ManifestModel model, fs::path folder,
                                                          platform::Uuid attempt, platform::Clock::Instant start,
                                                          std::stop_token token)
{
    const auto guard = lifetime_.guard();
    platform::Clock& clock = clock_;
    std::vector<DownloadSample> samples;
    while (!token.stop_requested()) {
        try {
            // A sleep that fails without a stop request falls through and still measures.
            co_await clock.sleep(speechPollSeconds, token);
        } catch (...) {
            if (token.stop_requested()) {
                co_return;
            }
        }
        const std::int64_t onDisk = co_await measureSpeechDownloadBytes(folder);
        // A poller whose attempt was cancelled or replaced stops before publishing, so it never
        // overwrites a newer attempt's progress.
        if (!guard || !isCurrentSpeechAttempt(id, attempt)) {
            co_return;
        }
        // Bytes still in flight count through their transfer, whatever it fetches.
        const std::int64_t bytes = onDisk + (speech_ ? speech_->bytesInFlight() : 0);
        const double at = platform::secondsBetween(start, clock.now());
        // Samples never go backwards: with a previous sample of 500 bytes and a new reading of
        // 480, 500 is stored.
        samples.push_back(
            DownloadSample{std::max(bytes, samples.empty() ? std::int64_t{0} : samples.back().bytes), at});
        const std::int64_t total = model.sizeBytes;
        const DownloadPhase phase = downloadPhase(samples, total);
        const double speed = phase == DownloadPhase::transferring ? downloadSpeed(samples) : 0.0;
        // Shown bytes are capped at the manifest size: with a total of 1000 and a sample of 1040,
        // 1000 is shown. Speed is zero outside the transferring phase.
        storeProgress(id, DownloadProgress{id, std::min(total, samples.back().bytes), total, speed, phase});
    }
}

void ModelStoreViewModel::startLocalDownload(const ManifestModel& model)
{
    const std::string id = model.id;
    // This check is repeated here because startLocalDownload is public and can be called without
    // download().
    if (downloadingIDs_.contains(id)) {
        return;
    }
    insertDownloadingID(id);
    removeFailure(id);
    storeProgress(id, DownloadProgress{id, 0, model.sizeBytes, 0, DownloadPhase::transferring});

    // Stored before the task starts, so cancel() can erase it and the task's end step then knows
    // it is no longer current.
    const std::uint64_t attempt = nextAttempt_++;
    localAttempts_[id] = attempt;
    auto run = [this, guard = lifetime_.guard(), model, id, attempt](std::stop_token token) -> QCoro::Task<void> {
        co_await nextTurn();
        if (!guard) {
            co_return;
        }
        // A download cancelled before it began starts no transfer.
        if (!token.stop_requested()) {
            const auto stream = downloads_.download(model);
            while (true) {
                // An empty event means the stream has ended.
                auto event = co_await stream.next(token);
                if (!guard) {
                    co_return;
                }
                // A cancelled reader takes nothing more, also what had already arrived.
                if (!event || token.stop_requested()) {
                    break;
                }
                if (const auto* progress = std::get_if<DownloadProgress>(&*event)) {
                    storeProgress(id, *progress);
                } else if (std::holds_alternative<DownloadFinished>(*event)) {
                    removeProgress(id);
                } else if (const auto* failed = std::get_if<DownloadFailed>(&*event)) {
                    storeFailure(id, failed->message);
                    removeProgress(id);
                }
            }
        }
        // A cancelled attempt, whose entry cancel() already erased, or an older one replaced by a
        // newer attempt, skips the end step and so leaves the newer entries in place.
        if (const auto current = localAttempts_.find(id);
            current != localAttempts_.end() && current->second == attempt) {
            // Stopped from outside (the application quits): the transfer stops too, and keeps its bytes for the
            // next start to resume. A cancel of the download itself has already ended this attempt.
            if (token.stop_requested())
                downloads_.stop(id);
            localAttempts_.erase(current);
            removeDownloadingID(id);
            removeDownloadTask(id);
        }
        // The rescan runs on every path through the task, whether it finished, failed or was
        // cancelled.
        co_await refreshInstalled();
    };
    storeDownloadTask(id, platform::startIn(scope_, std::move(run)));
}

void ModelStoreViewModel::cancelDownload(const Engine& engine)
{
    cancel(engine, false);
}

void ModelStoreViewModel::cancel(const Engine& engine, bool keepResumeData)
{
    const std::string& id = engine.id;
    // Worked out before the entries below are cleared, because they decide whether a speech folder
    // is partial.
    const bool inFlight = downloadingIDs_.contains(id) || sttAttempts_.contains(id);
    if (const auto task = downloadTasks_.find(id); task != downloadTasks_.end()) {
        task->second.cancel();
    }
    localAttempts_.erase(id);
    // The task's entries are cleared here rather than left to its end step, which finds itself no
    // longer current and skips them.
    removeDownloadTask(id);
    removeSttAttempt(id);
    removeProgress(id);
    removeDownloadingID(id);
    removeFailure(id);

    if (engine.role != EngineRole::transcription) {
        // The service's own calls are short and synchronous: the transfer ends before this returns.
        if (keepResumeData) {
            downloads_.stop(id);
        } else {
            downloads_.cancel(id);
        }
    } else if (engine.model && inFlight) {
        // The folder holds the partial download. An installed model that is not downloading keeps its files.
        removeFolder(speechModelFolder(engine.model->id));
    }

    // The rescan waits a turn, so the cancelled task's last step can run before it.
    auto rescan = [this, guard = lifetime_.guard()](std::stop_token) -> QCoro::Task<void> {
        co_await nextTurn();
        if (guard) {
            co_await refreshInstalled();
        }
    };
    keep(platform::startIn(scope_, std::move(rescan)));
}

void ModelStoreViewModel::retryDownload(const Engine& engine)
{
    std::optional<platform::TaskHandle<void>> old;
    if (const auto task = downloadTasks_.find(engine.id); task != downloadTasks_.end()) {
        // The old handle is read before cancel() erases it from downloadTasks_.
        old = task->second;
    }
    // Resume data is kept, so a local model's new download continues from the bytes already
    // fetched.
    cancel(engine, true);

    auto again = [this, guard = lifetime_.guard(), engine, old](std::stop_token token) -> QCoro::Task<void> {
        if (old) {
            auto waitForOld = [old = *old](std::stop_token) -> QCoro::Task<void> { co_await old.value(); };
            try {
                // Waits for the old task to end, or for retryWaitSeconds, whichever comes first.
                // After a time-out the old speech attempt may still end later, and its folder
                // check by serial then leaves the new one's files alone.
                co_await platform::Deadline::race(clock_, retryWaitSeconds, waitForOld, token);
            } catch (...) {
                // Its end, a time-out and an error all lead to the new download.
            }
        }
        if (guard && !token.stop_requested()) {
            // download() goes ahead because cancel() cleared the id from downloadingIDs_. The
            // engine passed is the copy taken when the retry was asked for.
            download(engine);
        }
    };
    keep(platform::startIn(scope_, std::move(again)));
}

} // namespace parlane
