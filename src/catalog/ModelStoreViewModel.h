#pragma once
// The one state behind the Models screen and the onboarding model step: the catalogue, the machine's facts,
// what is installed, downloading and failed, and the disk use of installed models. The screens read its fields,
// listen to their signals and call its operations. Main thread only.
//
// Each field has a signal. Writing an equal value stores it silently (engines compare by id, in order);
// `models` always publishes, and so does every change in place of a set or map (an insert, one key stored or
// removed).

#include "catalog/Engine.h"
#include "catalog/EngineInstallState.h"
#include "catalog/DownloadProgress.h"
#include "catalog/HardwareInfo.h"
#include "catalog/ModelManifest.h"
#include "platform/async/Clock.h"
#include "platform/async/Lifetime.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/TaskScope.h"
#include "platform/base/Uuid.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace parlane {

class ModelDownloadService;
class ModelRegistry;
class SpeechModelService;

class ModelStoreViewModel : public QObject {
    Q_OBJECT
public:
    // Keeps `downloads` (and its registry), `speech`, `clock` and `scope`, which must outlive it; its tasks are kept
    // by `scope` too, when given. Without `speech` no speech model counts as installed or can be downloaded.
    // `hardware` is the machine the catalogue describes. Loads nothing: the screens call refresh() and
    // refreshInstalled() when shown.
    ModelStoreViewModel(ModelDownloadService& downloads, SpeechModelService* speech, HardwareInfo hardware,
                        platform::Clock& clock, platform::TaskScope* scope = nullptr, QObject* parent = nullptr);
    // Stops its tasks; transfers already running stay with the download service.
    ~ModelStoreViewModel() override;
    ModelStoreViewModel(const ModelStoreViewModel&) = delete;
    ModelStoreViewModel& operator=(const ModelStoreViewModel&) = delete;

    // The registry of the download service it keeps.
    ModelRegistry& registry() const { return registry_; }

    // How long a retry waits for the old download's task.
    static constexpr double retryWaitSeconds = 10.0;

    // Fields.
    const std::vector<ManifestModel>& models() const { return models_; }
    const std::vector<Engine>& engines() const { return engines_; }
    const HardwareInfo& hardwareInfo() const { return hardwareInfo_; }
    const std::map<std::string, DownloadProgress>& downloadProgress() const { return downloadProgress_; }
    const std::set<std::string>& downloadingIDs() const { return downloadingIDs_; }
    const std::map<std::string, std::string>& failures() const { return failures_; }
    const std::set<std::string>& installedIDs() const { return installedIDs_; }
    std::int64_t diskUsage() const { return diskUsage_; }
    // A line the Models screen writes and shows; nothing here writes it.
    const std::optional<std::string>& notice() const { return notice_; }
    const std::map<std::string, platform::TaskHandle<void>>& downloadTasks() const { return downloadTasks_; }
    const std::map<std::string, platform::Uuid>& sttAttempts() const { return sttAttempts_; }

    void setModels(std::vector<ManifestModel> models);
    void setEngines(std::vector<Engine> engines);
    void setInstalledIDs(std::set<std::string> ids);
    void setDiskUsage(std::int64_t bytes);
    void setNotice(std::optional<std::string> notice);

    // Changes in place; each publishes.
    void storeProgress(const std::string& id, DownloadProgress progress);
    void removeProgress(const std::string& id);
    void insertDownloadingID(const std::string& id);
    void removeDownloadingID(const std::string& id);
    void storeFailure(const std::string& id, std::string message);
    void removeFailure(const std::string& id);
    void removeInstalledID(const std::string& id);
    void storeDownloadTask(const std::string& id, platform::TaskHandle<void> task);
    void removeDownloadTask(const std::string& id);
    void storeSttAttempt(const std::string& id, platform::Uuid attempt);
    void removeSttAttempt(const std::string& id);

    // Reloads the manifest and the engine catalogue; a manifest that gives no models gives no catalogue.
    void refresh();
    // Rebuilds `installedIDs`, then measures `diskUsage` off the main thread; ends when both are stored.
    QCoro::Task<void> refreshInstalled();

    // The engines of a role, in catalogue order.
    std::vector<Engine> engines(EngineRole role) const;
    std::optional<Engine> engine(const std::string& id) const;
    EngineInstallState installState(const Engine& engine) const;

    // Removes the engine's model from disk; throws the file system's error (also for a model that is not there).
    void deleteModel(const Engine& engine);

    // Starts a download of the engine's model unless one of that id is in flight.
    void download(const Engine& engine);
    // Stops the engine's download, clears its download state and its failure, and rescans.
    void cancelDownload(const Engine& engine);
    // Cancels, waits for the old download's task (at most retryWaitSeconds) and downloads again. A local model
    // keeps the bytes that came so far, so the new download resumes them.
    void retryDownload(const Engine& engine);
    // The local-model road of download(): the download service's events, read on the main thread.
    void startLocalDownload(const ManifestModel& model);

    // One speech-model download: its token in `sttAttempts` and its place among the id's attempts.
    struct SpeechAttempt {
        platform::Uuid token;
        std::uint64_t serial = 0;
    };
    // How often a speech-model download's bytes are sampled.
    static constexpr double speechPollSeconds = 0.7;
    // Whether the attempt may remove the id's speech folder: its token is the one in flight, or none is and no
    // later attempt of the id has started (a late old attempt must not delete what a newer one installed).
    bool ownsSpeechFolder(const std::string& id, const SpeechAttempt& attempt) const;
    // The speech folder's bytes, measured on a worker, without the bodies still in flight.
    static QCoro::Task<std::int64_t> measureSpeechDownloadBytes(std::filesystem::path folder);
    // The user text for a failed speech-model download.
    // `systemSpeechRuns`: whether the system's own transcriber works meanwhile, as the offline text says.
    static std::string speechDownloadFailureText(const std::exception_ptr& error, bool systemSpeechRuns);
    // Whether the catalogue's system transcriber runs on this computer.
    bool systemSpeechRuns() const;

    // The version's folder of the speech package below the registry's Library, where its model set lives.
    std::filesystem::path speechModelFolder(const std::string& modelID) const;
    // Bytes of the models folder and of each folder of `speechFolders`, each without the staging folder.
    static std::int64_t measureDiskUsage(const std::filesystem::path& modelsFolder,
                                         const std::vector<std::filesystem::path>& speechFolders,
                                         const std::filesystem::path& stagingFolder);

signals:
    void modelsChanged();
    void enginesChanged();
    void downloadProgressChanged();
    void downloadingIDsChanged();
    void failuresChanged();
    void installedIDsChanged();
    void diskUsageChanged();
    void noticeChanged();
    void downloadTasksChanged();
    void sttAttemptsChanged();

private:
    void cancel(const Engine& engine, bool keepResumeData);
    // The speech-model road of download().
    void startSpeechDownload(const Engine& engine, const ManifestModel& model);
    // Samples the bytes every speechPollSeconds and publishes the attempt's progress while it is current.
    QCoro::Task<void> pollSpeechDownload(std::string id, ManifestModel model, std::filesystem::path folder,
                                         platform::Uuid attempt, platform::Clock::Instant start, std::stop_token token);
    bool isCurrentSpeechAttempt(const std::string& id, const platform::Uuid& attempt) const;
    // Keeps a task this state started, so that it can be stopped when the state goes.
    void keep(platform::TaskHandle<void> task);

    ModelDownloadService& downloads_;
    SpeechModelService* speech_;
    ModelRegistry& registry_;
    platform::Clock& clock_;
    platform::TaskScope* scope_;
    // Ended first when the state goes: its tasks look at it after every wait.
    platform::Lifetime lifetime_;

    std::vector<ManifestModel> models_;
    std::vector<Engine> engines_;
    HardwareInfo hardwareInfo_;
    std::map<std::string, DownloadProgress> downloadProgress_;
    std::set<std::string> downloadingIDs_;
    std::map<std::string, std::string> failures_;
    std::set<std::string> installedIDs_;
    std::int64_t diskUsage_ = 0;
    std::optional<std::string> notice_;
    std::map<std::string, platform::TaskHandle<void>> downloadTasks_;
    std::map<std::string, platform::Uuid> sttAttempts_;

    // Which local download of an id is current, so that a cancelled reader that ends late leaves a newer
    // download of the same id alone.
    std::map<std::string, std::uint64_t> localAttempts_;
    std::uint64_t nextAttempt_ = 1;
    // The serial of the latest speech-model attempt started for each id.
    std::map<std::string, std::uint64_t> latestSpeechAttempt_;
    platform::TaskScope chores_;
};

} // namespace parlane
