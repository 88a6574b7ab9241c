#include "catalog/ModelDownloadService.h"

#include "platform/base/AsciiText.h"
#include "catalog/DownloadError.h"
#include "catalog/ModelRegistry.h"
#include "catalog/PartialFile.h"
#include "platform/async/MainThread.h"
#include "platform/async/TaskScope.h"
#include "platform/crypto/Sha256.h"
#include "platform/files/FileOps.h"
#include "platform/files/ReadableFile.h"
#include "platform/http/UrlPolicy.h"
#include "platform/log/Logger.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace parlane {
namespace {

// The partial files live below the staging folder, so they never count as installed models' disk use,
// and a name starting with "." can never be a model id.
constexpr const char* partialFolderName = ".partial";

std::optional<std::int64_t> parseNumber(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// "bytes <first>-<last>/<total or *>"
struct ContentRange {
    std::int64_t first = 0;
    std::optional<std::int64_t> total;
};

std::optional<ContentRange> parseContentRange(std::string_view text)
{
    if (!text.starts_with("bytes ")) {
        return std::nullopt;
    }
    text.remove_prefix(6);
    const auto dash = text.find('-');
    const auto slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return std::nullopt;
    }
    const auto first = parseNumber(text.substr(0, dash));
    if (!first) {
        return std::nullopt;
    }
    const auto totalText = text.substr(slash + 1);
    return ContentRange{*first, totalText == "*" ? std::nullopt : parseNumber(totalText)};
}

// A weak ETag may not be used with If-Range; Last-Modified may.
std::optional<std::string> validatorOf(const platform::HttpResponse& response)
{
    if (auto tag = response.header("ETag"); tag && !tag->starts_with("W/")) {
        return tag;
    }
    return response.header("Last-Modified");
}

// A range answer that doesn't continue our bytes: the transfer starts again from the first byte.
struct RangeMismatch {};

bool isUsableURL(const std::optional<std::string>& url)
{
    return url && !platform::UrlPolicy::refusal(*url);
}

} // namespace

// One download's events on their way to its writer. They are queued in order (also under the service's lock)
// and sent by whichever thread finds the queue idle, never under a lock: a receiver that calls back into the
// service from an event only queues more, which the sending thread sends next.
class ModelDownloadService::Delivery {
public:
    explicit Delivery(EventWriter writer) : writer_(std::move(writer)) {}
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    // Nothing is queued after the finish.
    void yield(DownloadEvent event)
    {
        const std::lock_guard lock(mutex_);
        if (!finished_) {
            queue_.emplace_back(std::move(event));
        }
    }

    void finish()
    {
        const std::lock_guard lock(mutex_);
        if (!finished_) {
            finished_ = true;
            queue_.emplace_back(std::nullopt);
        }
    }

    // Sends what is queued unless another thread is sending already (it then sends this too).
    void send()
    {
        std::unique_lock lock(mutex_);
        if (sending_) {
            return;
        }
        sending_ = true;
        while (!queue_.empty()) {
            std::optional<DownloadEvent> next = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            sendOne(std::move(next));
            lock.lock();
        }
        sending_ = false;
    }

private:
    // Only the sending thread touches the writer.
    void sendOne(std::optional<DownloadEvent> event) noexcept
    {
        try {
            if (event) {
                writer_.yield(std::move(*event));
            } else {
                writer_.finish();
            }
        } catch (const std::exception& error) {
            platform::Logger("downloads")
                .logf(platform::LogLevel::error, "a download's receiver failed: {}", error.what());
        } catch (...) {
            platform::Logger("downloads").error("a download's receiver failed");
        }
        if (!event) {
            // The receiver's last references may go with the writer, and their clean-up is the receiver's code.
            const EventWriter done = std::exchange(writer_, EventWriter{});
        }
    }

    std::mutex mutex_;
    std::deque<std::optional<DownloadEvent>> queue_; // nothing: the finish
    bool finished_ = false;
    bool sending_ = false;
    EventWriter writer_;
};

// The deliveries a locked section queued events on; they are sent when the outbox goes. Declared before the
// section's lock, it outlives it, so nothing of a receiver runs under the service's lock.
class ModelDownloadService::Outbox {
public:
    Outbox() = default;
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;
    ~Outbox()
    {
        for (const auto& delivery : deliveries_) {
            delivery->send();
        }
    }

    void add(std::shared_ptr<Delivery> delivery) { deliveries_.push_back(std::move(delivery)); }

private:
    std::vector<std::shared_ptr<Delivery>> deliveries_;
};

// Where one download stands between its transfer (any thread) and its stall watch (main thread). It holds all
// the watch needs, so the watch outlives nothing of the service; it publishes nothing once closed, and the
// service closes it before it queues the download's closing event.
class ModelDownloadService::Watch {
public:
    Watch(std::shared_ptr<Delivery> delivery, std::string modelID, std::int64_t sizeBytes, Instant now)
        : delivery_(std::move(delivery)), modelID_(std::move(modelID)), total_(sizeBytes), origin_(now), peakAt_(now)
    {
    }

    // The bytes there now; any change restarts the stall clock. True when the download was shown stalled: its
    // bytes are to be reported at once.
    bool moved(std::int64_t bytes, Instant now)
    {
        const std::lock_guard lock(mutex_);
        if (bytes != peak_) {
            peak_ = bytes;
            peakAt_ = now;
        }
        return phase_ == DownloadPhase::stalled;
    }

    // Queues a record of arriving bytes with the phase they make (the caller sends it).
    void publish(DownloadProgress progress, Instant now)
    {
        const std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        if (progress.bytesWritten != peak_) {
            peak_ = progress.bytesWritten;
            peakAt_ = now;
        }
        total_ = progress.totalBytes;
        progress.phase = phaseLocked(now);
        phase_ = progress.phase;
        delivery_->yield(std::move(progress));
    }

    // Marks a stall that is due and sends it; returns how long to wait before the next look, none once closed.
    std::optional<platform::Clock::Duration> check(Instant now)
    {
        const auto quiet = platform::seconds(stallThresholdSeconds);
        Instant due;
        {
            const std::lock_guard lock(mutex_);
            if (closed_) {
                return std::nullopt;
            }
            if (phaseLocked(now) == DownloadPhase::stalled && phase_ != DownloadPhase::stalled) {
                phase_ = DownloadPhase::stalled;
                delivery_->yield(DownloadProgress{modelID_, peak_, total_, 0, DownloadPhase::stalled});
            }
            due = peakAt_ + quiet;
        }
        delivery_->send();
        // Stalled already: look again a quiet time later; new bytes report themselves.
        return due > now ? due - now : quiet;
    }

    void close()
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        stop_.request_stop();
    }
    bool closed() const
    {
        const std::lock_guard lock(mutex_);
        return closed_;
    }
    std::stop_token token() const { return stop_.get_token(); }

private:
    // The rule of the screens' sampled downloads, over the peak's first sample and a sample taken now.
    DownloadPhase phaseLocked(Instant now) const
    {
        return downloadPhase({{peak_, platform::secondsBetween(origin_, peakAt_)},
                              {peak_, platform::secondsBetween(origin_, now)}},
                             total_);
    }

    mutable std::mutex mutex_;
    const std::shared_ptr<Delivery> delivery_;
    const std::string modelID_;
    std::int64_t total_;
    const Instant origin_;
    std::int64_t peak_ = 0;
    Instant peakAt_;
    DownloadPhase phase_ = DownloadPhase::transferring;
    bool closed_ = false;
    std::stop_source stop_;
};

struct ModelDownloadService::Transfer {
    std::string modelID;
    std::uint64_t generation = 0;
    std::string url;
    fs::path partial;
    // Bytes present before the body of the current response.
    std::int64_t offset = 0;
    std::optional<std::string> ifRange;
    std::optional<std::string> validator;
    std::int64_t lastReported = -1;
    Instant lastReportAt{};
    // The SHA-256 of the partial file's bytes, once the transfer has ended and they are on disk.
    std::string sha256;
    std::shared_ptr<Watch> watch;
};

ModelDownloadService::ModelDownloadService(ModelRegistry& registry, platform::Clock& clock, platform::TaskScope* scope,
                                           platform::HttpProxySettings proxies)
    : registry_(registry), clock_(clock), scope_(scope), session_(std::move(proxies))
{
}

ModelDownloadService::~ModelDownloadService()
{
    std::vector<Worker> workers;
    {
        const std::lock_guard lock(mutex_);
        for (auto& [id, running] : tasks_) {
            running.watch->close();
        }
        for (auto& worker : workers_) {
            worker.stop.request_stop();
        }
        workers = std::move(workers_);
    }
    for (auto& worker : workers) {
        worker.thread.join();
    }
}

platform::AsyncStream<DownloadEvent> ModelDownloadService::download(const ManifestModel& model)
{
    platform::AsyncStream<DownloadEvent> stream;
    startTask(model, {[stream](DownloadEvent event) { stream.push(std::move(event)); }, [stream] { stream.finish(); }});
    return stream;
}

fs::path ModelDownloadService::partialFile(const std::string& modelID) const
{
    return registry_.stagingDirectory() / partialFolderName / modelID;
}

std::optional<ModelDownloadService::ResumeData> ModelDownloadService::resumeData(const std::string& modelID) const
{
    const std::lock_guard lock(mutex_);
    const auto found = resumeData_.find(modelID);
    return found == resumeData_.end() ? std::nullopt : std::optional(found->second);
}

void ModelDownloadService::startTask(const ManifestModel& model, EventWriter writer)
{
    Outbox outbox;
    const std::lock_guard lock(mutex_);
    reapWorkersLocked();
    const std::string& id = model.id;
    if (const auto earlier = tasks_.find(id); earlier != tasks_.end()) {
        earlier->second.stop.request_stop();
        endLocked(outbox, earlier);
    }
    const std::uint64_t generation = nextGeneration_++;
    std::stop_source stop;
    auto delivery = std::make_shared<Delivery>(std::move(writer));
    auto watch = std::make_shared<Watch>(delivery, id, model.sizeBytes, clock_.now());
    tasks_[id] = Running{generation, model, std::move(delivery), stop, std::nullopt, watch};

    if (!isUsableURL(model.downloadURL)) {
        // The kept bytes go with their resume entry; an older transfer of the id that still runs removes
        // what it leaves itself.
        forgetResumeLocked(id);
        discardFilesLocked(id);
        emitLocked(outbox, id, DownloadFailed{DownloadError(DownloadError::Kind::badURL).what()});
        return;
    }
    if (!ModelRegistry::isValidModelID(id)) {
        forgetResumeLocked(id);
        emitLocked(outbox, id, DownloadFailed{"This model's id can't name a file in the models folder."});
        return;
    }

    std::shared_future<void> previous = lastWorker_[id];
    std::promise<void> ended;
    lastWorker_[id] = ended.get_future().share();
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.reserve(workers_.size() + 1); // once the thread runs, nothing may throw before it is kept
    try {
        std::thread thread = startDownloadThread([this, model, generation, watch, token = stop.get_token(), previous,
                                                  done, ended = std::move(ended)]() mutable {
            // The earlier transfer of this id cleans up after itself first (a stopped one leaves its resume data).
            if (previous.valid()) {
                previous.wait();
            }
            run(model, generation, watch, token);
            done->store(true);
            ended.set_value();
        });
        workers_.push_back(Worker{std::move(thread), stop, done});
    } catch (const std::system_error&) {
        // Nothing was made: a newer download of the id waits for the earlier transfer, and resume data stays.
        lastWorker_[id] = std::move(previous);
        emitLocked(outbox, id, DownloadFailed{DownloadError::message(std::current_exception())});
        return;
    }
    // Clock sleeps belong to the main thread; posted, the watch never starts under this lock.
    platform::postToMain([watch, &clock = clock_, scope = scope_] {
        platform::startIn(scope, [watch, &clock](std::stop_token) { return watchForStall(watch, clock); });
    });
}

QCoro::Task<void> ModelDownloadService::watchForStall(std::shared_ptr<Watch> watch, platform::Clock& clock)
{
    try {
        // Closed first: the service (and its clock) may be gone by the time a wake runs.
        while (!watch->closed()) {
            const auto wait = watch->check(clock.now());
            if (!wait) {
                break;
            }
            co_await clock.sleep(*wait, watch->token());
        }
    } catch (const platform::CancellationError&) {
        // The download ended.
    }
}

void ModelDownloadService::cancel(const std::string& modelID)
{
    Outbox outbox;
    const std::lock_guard lock(mutex_);
    forgetResumeLocked(modelID);
    const auto running = tasks_.find(modelID);
    if (running == tasks_.end()) {
        // No transfer of this id is current: nothing newer can own the files.
        discardFilesLocked(modelID);
        return;
    }
    // The transfer's thread removes its files once it has stopped; a newer download of the id waits for it.
    running->second.stop.request_stop();
    endLocked(outbox, running);
}

void ModelDownloadService::stop(const std::string& modelID)
{
    Outbox outbox;
    const std::lock_guard lock(mutex_);
    const auto running = tasks_.find(modelID);
    if (running == tasks_.end()) {
        return;
    }
    keepOnEnd_[modelID] = running->second.generation;
    running->second.stop.request_stop();
    endLocked(outbox, running);
}

bool ModelDownloadService::takeResumeData(const ManifestModel& model, std::uint64_t generation,
                                          std::optional<ResumeData>& resume)
{
    const std::lock_guard lock(mutex_);
    if (!isCurrentLocked(model.id, generation)) {
        return false;
    }
    auto kept = resumeData_.extract(model.id);
    // Bytes of another address are no start for this one.
    if (kept && kept.mapped().url == model.downloadURL) {
        resume = std::move(kept.mapped());
    }
    return true;
}

void ModelDownloadService::run(const ManifestModel& model, std::uint64_t generation,
                               const std::shared_ptr<Watch>& watch, std::stop_token stop)
{
    const std::string& id = model.id;
    Transfer transfer{id, generation, *model.downloadURL, {}, 0, std::nullopt, std::nullopt, -1, {}, {}, watch};
    std::optional<fs::path> installed;
    std::exception_ptr failure;
    std::optional<ResumeData> resume;
    if (!takeResumeData(model, generation, resume)) {
        // Ended before it began: the files are the resume data's, which stays unless a cancel dropped it.
        const std::lock_guard lock(mutex_);
        if (const auto keep = keepOnEnd_.find(id); keep != keepOnEnd_.end() && keep->second == generation) {
            keepOnEnd_.erase(keep);
        }
        if (!resumeData_.contains(id)) {
            discardFilesLocked(id);
        }
        return;
    }
    try {
        transfer.partial = partialFile(id);
        if (const auto error = platform::createPrivateDirectories(transfer.partial.parent_path()))
            throw fs::filesystem_error("create folder", transfer.partial.parent_path(), error);
        if (resume) {
            std::error_code missing;
            const auto size = fs::file_size(transfer.partial, missing);
            transfer.offset = missing ? 0 : static_cast<std::int64_t>(size);
            transfer.ifRange = resume->validator;
            // Kept as it is should this attempt break before an answer names a newer one.
            transfer.validator = resume->validator;
        }
        this->transfer(transfer, stop);
        installed = install(model, transfer.partial, transfer.sha256, stop);
    } catch (...) {
        failure = std::current_exception();
    }

    Outbox outbox;
    const std::lock_guard lock(mutex_);
    if (!isCurrentLocked(id, generation)) {
        // Cancelled, stopped or replaced: nothing is reported. What this transfer left goes, unless it was
        // stopped to be resumed.
        const auto keep = keepOnEnd_.find(id);
        if (keep != keepOnEnd_.end() && keep->second == generation) {
            keepOnEnd_.erase(keep);
            if (!installed && keepPartialLocked(transfer)) {
                return;
            }
        }
        discardFilesLocked(id);
        return;
    }
    if (installed) {
        removeEmptyPartialFolderLocked(id);
        emitLocked(outbox, id, DownloadFinished{*installed});
        return;
    }
    bool keepBytes = false;
    try {
        std::rethrow_exception(failure);
    } catch (const platform::HttpError& error) {
        keepBytes = error.code() != platform::UrlErrorCode::cancelled;
    } catch (...) {
    }
    if (!keepBytes || !keepPartialLocked(transfer)) {
        discardFilesLocked(id);
    }
    emitLocked(outbox, id, DownloadFailed{DownloadError::message(failure)});
}

void ModelDownloadService::transfer(Transfer& state, std::stop_token stop)
{
    PartialFile file(state.partial, state.offset > 0);
    setAttemptStart(state.modelID, state.generation, state.offset);

    std::optional<std::int64_t> total;
    auto report = [&](std::int64_t written, bool last) {
        const Instant now = clock_.now();
        if (!last && state.lastReported >= 0 && written - state.lastReported < progressStepBytes &&
            now - state.lastReportAt < progressStepTime) {
            return;
        }
        if (written == state.lastReported) {
            return;
        }
        handleProgress(state.modelID, state.generation, written, total.value_or(-1));
        state.lastReported = written;
        state.lastReportAt = now;
    };

    platform::HttpTransferHandlers handlers;
    handlers.onResponse = [&](const platform::HttpResponse& response) {
        // A range past the end (the file shrank, or the bytes were all there) is no failure of the download.
        if (state.offset > 0 && response.status == 416) {
            throw RangeMismatch{};
        }
        if (!response.isSuccess()) {
            throw DownloadError::httpError(response.status);
        }
        state.validator = validatorOf(response);
        const auto length = response.contentLength();
        if (state.offset > 0 && response.status == 206) {
            const auto range = parseContentRange(response.header("Content-Range").value_or(""));
            if (!range || range->first != state.offset) {
                throw RangeMismatch{};
            }
            total = range->total
                ? range->total
                : (length ? std::optional(state.offset + static_cast<std::int64_t>(*length)) : std::nullopt);
            return;
        }
        if (state.offset > 0) {
            // The whole file came back (no range support, or the file changed): start over cleanly.
            file.empty();
            state.offset = 0;
            setAttemptStart(state.modelID, state.generation, 0);
        }
        total = length ? std::optional(static_cast<std::int64_t>(*length)) : std::nullopt;
    };
    handlers.onData = [&](std::span<const char> bytes) { file.write(bytes); };
    handlers.onProgress = [&](std::uint64_t received, std::optional<std::uint64_t>) {
        const std::int64_t written = state.offset + static_cast<std::int64_t>(received);
        // Every piece restarts the stall clock; the first after a stall shows at once.
        const bool wasStalled = state.watch->moved(written, clock_.now());
        report(written, wasStalled || (total && written >= *total));
    };

    platform::HttpRequest request(state.url);
    if (state.offset > 0) {
        request.rangeStart = static_cast<std::uint64_t>(state.offset);
        request.ifRange = state.ifRange;
    }
    try {
        session_.send(request, handlers, stop);
    } catch (const RangeMismatch&) {
        file.empty();
        state.offset = 0;
        setAttemptStart(state.modelID, state.generation, 0);
        session_.send(platform::HttpRequest(state.url), handlers, stop);
    }
    file.sync();
    state.sha256 = file.digest();
    // The last piece may have fallen between two steps.
    std::error_code missing;
    const auto size = fs::file_size(state.partial, missing);
    if (!missing && size > 0) {
        report(static_cast<std::int64_t>(size), true);
    }
}

fs::path ModelDownloadService::install(const ManifestModel& model, const fs::path& downloaded,
                                       const std::string& sha256, std::stop_token stop)
{
    const fs::path staged = registry_.stagingDirectory() / model.id;
    const fs::path final = registry_.modelsDirectory() / model.id;
    if (fs::exists(fs::symlink_status(staged))) {
        fs::remove_all(staged);
    }
    fs::rename(downloaded, staged);
    std::error_code ignored;
    if (!model.sha256) {
        fs::remove(staged, ignored);
        throw DownloadError(DownloadError::Kind::missingChecksum);
    }
    if (sha256 != platform::asciiLowercased(*model.sha256)) {
        fs::remove(staged, ignored);
        throw DownloadError(DownloadError::Kind::sha256Mismatch);
    }
    if (stop.stop_requested()) {
        throw platform::HttpError(platform::UrlErrorCode::cancelled);
    }
    // One rename replaces an earlier install, so a failure here leaves the old model in place.
    fs::rename(staged, final);
    platform::syncFolder(final.parent_path());
    return final;
}

bool ModelDownloadService::verifySHA256(const fs::path& file, const std::string& expected, std::stop_token stop)
{
    return platform::Sha256::hexString(platform::Sha256::ofFile(file, std::move(stop))) ==
        platform::asciiLowercased(expected);
}

void ModelDownloadService::setAttemptStart(const std::string& modelID, std::uint64_t generation, std::int64_t bytes)
{
    const std::lock_guard lock(mutex_);
    if (isCurrentLocked(modelID, generation)) {
        Running& running = tasks_[modelID];
        running.attemptStart = std::pair(clock_.now(), bytes);
        running.watch->moved(bytes, running.attemptStart->first);
    }
}

void ModelDownloadService::handleProgress(const std::string& modelID, std::uint64_t generation, std::int64_t written,
                                          std::int64_t expected)
{
    Outbox outbox;
    const std::lock_guard lock(mutex_);
    if (!isCurrentLocked(modelID, generation)) {
        return;
    }
    Running& running = tasks_[modelID];
    double speed = 0;
    if (running.attemptStart) {
        const auto [at, bytes] = *running.attemptStart;
        speed = averageSpeed(written - bytes, platform::secondsBetween(at, clock_.now()));
    }
    running.watch->publish(DownloadProgress{modelID, written, expected >= 1 ? expected : running.model.sizeBytes,
                                            speed, DownloadPhase::transferring},
                           clock_.now());
    outbox.add(running.delivery);
}

bool ModelDownloadService::isCurrentLocked(const std::string& modelID, std::uint64_t generation) const
{
    const auto found = tasks_.find(modelID);
    return found != tasks_.end() && found->second.generation == generation;
}

void ModelDownloadService::emitLocked(Outbox& outbox, const std::string& modelID, DownloadEvent event)
{
    const auto found = tasks_.find(modelID);
    if (found == tasks_.end()) {
        return;
    }
    // No stall may follow the closing event.
    found->second.watch->close();
    found->second.delivery->yield(std::move(event));
    endLocked(outbox, found);
}

void ModelDownloadService::endLocked(Outbox& outbox, std::map<std::string, Running>::iterator running)
{
    running->second.watch->close();
    running->second.delivery->finish();
    // The outbox holds the last reference, so the writer goes after the lock.
    outbox.add(std::move(running->second.delivery));
    tasks_.erase(running);
}

void ModelDownloadService::discardFilesLocked(const std::string& modelID)
{
    if (!ModelRegistry::isValidModelID(modelID)) {
        return;
    }
    std::error_code ignored;
    // What was refused at the partial file's place (a link, another user's file, a second name) was never ours
    // to write, nor is it ours to remove.
    std::error_code refused;
    if (platform::ReadableFile::open(partialFile(modelID), refused, platform::ReadableFile::Links::refuse) ||
        !platform::ReadableFile::isRefusedKind(refused)) {
        fs::remove(partialFile(modelID), ignored);
    }
    fs::remove(registry_.stagingDirectory() / modelID, ignored);
    removeEmptyPartialFolderLocked(modelID);
}

bool ModelDownloadService::keepPartialLocked(const Transfer& transfer)
{
    std::error_code missing;
    const auto kept = fs::file_size(transfer.partial, missing);
    if (missing || kept == 0) {
        return false;
    }
    resumeData_[transfer.modelID] = ResumeData{transfer.url, static_cast<std::int64_t>(kept), transfer.validator};
    std::error_code ignored;
    fs::remove(registry_.stagingDirectory() / transfer.modelID, ignored);
    return true;
}

void ModelDownloadService::forgetResumeLocked(const std::string& modelID)
{
    resumeData_.erase(modelID);
    keepOnEnd_.erase(modelID);
}

void ModelDownloadService::removeEmptyPartialFolderLocked(const std::string& modelID)
{
    // Not while a download of another model is current: it may be about to create its partial file there.
    // A newer download of this model waits for the calling transfer to end before it does.
    if (std::ranges::all_of(tasks_, [&](const auto& entry) { return entry.first == modelID; })) {
        std::error_code ignored;
        fs::remove(registry_.stagingDirectory() / partialFolderName, ignored); // fails unless empty
    }
}

void ModelDownloadService::reapWorkersLocked()
{
    std::erase_if(workers_, [](Worker& worker) {
        if (!worker.done->load()) {
            return false;
        }
        worker.thread.join();
        return true;
    });
}

} // namespace parlane
