#pragma once

#include "catalog/DownloadEvent.h"
#include "catalog/ModelManifest.h"
#include "platform/async/AsyncStream.h"
#include "platform/async/Clock.h"
#include "platform/http/HttpSession.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace parlane {

namespace platform {
class TaskScope;
} // namespace platform

class ModelRegistry;

// Downloads the manifest's local models: streams progress, resumes a broken transfer, checks the HTTP
// status and the SHA-256, and installs the file under the model's id through the staging folder.
//
// Progress carries the download's phase: preparing from 99 % of the bytes on, stalled once nothing has come for
// the stall threshold on the service's clock (a watch on the main thread marks it: a silent server sends no
// callback), transferring otherwise. A stall cancels nothing; the next bytes report transferring at once.
//
// Each transfer runs on a thread of its own (one the system will not give fails the download, saying why); the
// service's state is touched under one lock, and a download's events are delivered in order after that lock is
// released, so a receiver may call back into the service (cancel from an event or from its stream's end). The
// bytes of a transfer go to the model's partial file, "<staging folder>/.partial/<id>", which outlives a broken
// transfer so that the next start of the same model can resume it; it is removed on success, on cancel, and
// on every failure that keeps no resume data. Something there that is not ours (a link, a second name, another
// user's file) fails the download and is left as it is.
class ModelDownloadService {
public:
    // Where one download's events go: any number of yields, then one finish.
    struct EventWriter {
        std::function<void(DownloadEvent)> yield;
        std::function<void()> finish;
    };

    // What a broken transfer leaves for the next start of the same model.
    struct ResumeData {
        std::string url;
        std::int64_t bytes = 0;
        // Strong ETag, else Last-Modified: sent as If-Range so that a changed file comes back whole.
        std::optional<std::string> validator;
    };

    // Keeps `registry` (which must outlive the service) and `clock` for every transfer; each transfer's stall watch
    // is kept by `scope` too, when given.
    ModelDownloadService(ModelRegistry& registry, platform::Clock& clock, platform::TaskScope* scope = nullptr,
                         platform::HttpProxySettings proxies = platform::HttpProxySettings::none());
    // Stops every transfer and waits for their threads.
    ~ModelDownloadService();
    ModelDownloadService(const ModelDownloadService&) = delete;
    ModelDownloadService& operator=(const ModelDownloadService&) = delete;

    // A new stream of the model's download events (unbounded); starting it starts the download.
    platform::AsyncStream<DownloadEvent> download(const ManifestModel& model);
    // Starts the download of `model`; its events go to `writer`, which ends after a finished or failed
    // event, or without one on cancel. One download per model id at a time: a second start replaces the
    // first, whose events end without a closing one.
    void startTask(const ManifestModel& model, EventWriter writer);
    // Stops the model's download and forgets it, resume data included; staged and partial files go.
    void cancel(const std::string& modelID);
    // Stops the model's download as cancel does (its stream ends without an event) but keeps what a broken
    // transfer keeps: the bytes that came so far, for the next start of the model to resume.
    void stop(const std::string& modelID);

    ModelRegistry& registry() const { return registry_; }

    // Resume data kept for a model now.
    std::optional<ResumeData> resumeData(const std::string& modelID) const;
    std::filesystem::path partialFile(const std::string& modelID) const;

    // Whether the file's SHA-256 equals `expected` (any letter case, nothing trimmed); throws when the
    // file can't be read or `stop` is requested.
    static bool verifySHA256(const std::filesystem::path& file, const std::string& expected, std::stop_token stop = {});

    // A progress event is sent at least every this many bytes or this long, whichever comes first.
    static constexpr std::int64_t progressStepBytes = 1 << 20;
    static constexpr std::chrono::milliseconds progressStepTime{100};

private:
    using Instant = platform::Clock::Instant;

    class Delivery;
    class Outbox;
    class Watch;

    struct Running {
        std::uint64_t generation = 0;
        ManifestModel model;
        std::shared_ptr<Delivery> delivery;
        std::stop_source stop;
        // When this attempt began and the bytes already present then; the speed counts only what came after.
        std::optional<std::pair<Instant, std::int64_t>> attemptStart;
        std::shared_ptr<Watch> watch;
    };

    struct Worker {
        std::thread thread;
        std::stop_source stop;
        std::shared_ptr<std::atomic<bool>> done;
    };

    struct Transfer;

    void run(const ManifestModel& model, std::uint64_t generation, const std::shared_ptr<Watch>& watch,
             std::stop_token stop);
    // Marks the download stalled when nothing comes for the stall threshold; ends when the download does.
    static QCoro::Task<void> watchForStall(std::shared_ptr<Watch> watch, platform::Clock& clock);
    // Takes the model's resume data once the id's earlier transfer has ended; false (nothing taken) when this
    // transfer is no longer current.
    bool takeResumeData(const ManifestModel& model, std::uint64_t generation, std::optional<ResumeData>& resume);
    void transfer(Transfer& state, std::stop_token stop);
    // Installs the downloaded file when `sha256` (its bytes' digest, taken as they were written) is the manifest's.
    std::filesystem::path install(const ManifestModel& model, const std::filesystem::path& downloaded,
                                  const std::string& sha256, std::stop_token stop);
    void handleProgress(const std::string& modelID, std::uint64_t generation, std::int64_t written,
                        std::int64_t expected);
    void setAttemptStart(const std::string& modelID, std::uint64_t generation, std::int64_t bytes);
    // The ...Locked members expect the caller to hold the lock; what they send waits in `outbox` until the
    // caller has released it.
    bool isCurrentLocked(const std::string& modelID, std::uint64_t generation) const;
    // Queues the closing event and the end of the model's stream, and forgets the download.
    void emitLocked(Outbox& outbox, const std::string& modelID, DownloadEvent event);
    // Queues the end of the model's stream without a closing event, and forgets the download.
    void endLocked(Outbox& outbox, std::map<std::string, Running>::iterator running);
    void discardFilesLocked(const std::string& modelID);
    // Keeps the transfer's partial file as resume data; false (nothing kept) when it holds no bytes.
    bool keepPartialLocked(const Transfer& transfer);
    // Drops the model's resume data, and the keep of a stopped transfer that still winds down.
    void forgetResumeLocked(const std::string& modelID);
    void removeEmptyPartialFolderLocked(const std::string& modelID);
    void reapWorkersLocked();
    ModelRegistry& registry_;
    platform::Clock& clock_;
    platform::TaskScope* scope_;
    platform::HttpSession session_;

    mutable std::mutex mutex_;
    std::uint64_t nextGeneration_ = 1;
    std::map<std::string, Running> tasks_;
    std::map<std::string, ResumeData> resumeData_;
    // The transfer of each id that stop() ended: it keeps its bytes when it winds down, unless cancelled since.
    std::map<std::string, std::uint64_t> keepOnEnd_;
    // The last transfer thread of each id; a new one waits for it, so that an old transfer's clean-up
    // never touches the files of a newer download of the same model.
    std::map<std::string, std::shared_future<void>> lastWorker_;
    std::vector<Worker> workers_;
};

} // namespace parlane
