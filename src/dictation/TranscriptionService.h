#pragma once
// Turns a finished recording into text with the speech package's Parakeet recognizer. One recognizer is loaded
// per model and kept between takes; one transcription (or unload) at a time passes the turnstile, while loads
// and downloads may run beside it. State lives on the main thread; the package's blocking calls run on workers.
// Its calls co-own the service's state, so a service may go while one of its calls still runs.

#include "dictation/TranscriptionResult.h"
#include "platform/async/Clock.h"
#include "platform/files/Library.h"
#include "speech/recognizer/AsrModelVersion.h"

#include <QCoro/QCoroTask>

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace murmurik {
class AsrManager;
struct ASRResult;
} // namespace murmurik

namespace parlane {

namespace platform {
class TaskScope;
} // namespace platform

class TranscriptionService {
public:
    // Its models live in the speech package's folders below `library`. A model load is kept by `scope` too, when
    // given.
    TranscriptionService(platform::Clock& clock, platform::Library library, platform::TaskScope* scope = nullptr);
    ~TranscriptionService();
    TranscriptionService(const TranscriptionService&) = delete;
    TranscriptionService& operator=(const TranscriptionService&) = delete;

    // The recognizer's result as a transcription: one timing per token, pieces not joined, no locale.
    static TranscriptionResult resultFrom(const murmurik::ASRResult& result);
    // "v2" anywhere in the id (case-sensitive) is version 2; every other id version 3.
    static murmurik::AsrModelVersion version(std::string_view modelID);

    // Throws TranscriptionError::modelNotInstalled, platform::CancellationError, or the speech package's error.
    QCoro::Task<TranscriptionResult> transcribe(std::filesystem::path url, std::string modelID,
                                                std::stop_token token = {});
    // Waits its turn, then forgets the recognizer; a stop while waiting does nothing.
    QCoro::Task<void> unload(std::stop_token token = {});
    // Fetches a version's files into its default folder (files already there stay). No turnstile; waits only for
    // another download or load of the same version, never for a transcription or the other version.
    QCoro::Task<void> loadModels(murmurik::AsrModelVersion version, std::stop_token token = {});
    // Loads the model when its files are there; every error is ignored.
    QCoro::Task<void> prewarm(std::string modelID);
    // Concurrent requests for one model share one load.
    QCoro::Task<void> ensureLoaded(std::string modelID);
    // Fetches when needed, loads and installs a recognizer for the model.
    QCoro::Task<void> loadModelsFrom(std::string modelID, std::stop_token token = {});
    // The package's presence test of the version's default folder. It waits for nothing: a set that a download
    // of the service is fetching counts as missing.
    QCoro::Task<bool> modelsExist(murmurik::AsrModelVersion version);

    std::optional<std::string> currentModelID() const;
    std::shared_ptr<murmurik::AsrManager> asrManager() const;
    bool isLoading() const;
    platform::Clock& clock() const { return clock_; }

    struct State;

private:
    std::shared_ptr<State> state_;
    platform::Clock& clock_;
};

} // namespace parlane
