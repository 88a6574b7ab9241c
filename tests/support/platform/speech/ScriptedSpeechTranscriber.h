#pragma once
// A speech backend that follows a script, for tests: handed where the application hands the system's transcriber,
// to the engine catalogue, onboarding and the transcription service alike, so that they all see the same answers.

#include "platform/speech/SpeechTranscriber.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace parlane::platform {

class ScriptedSpeechTranscriber final : public SpeechTranscriber {
public:
    // What an asset installation does.
    enum class Install {
        noRequest,       // the inventory gives no request
        installs,        // the locale becomes installed
        installsNothing, // the request succeeds, but the locale still has no audio format
        fails,           // the request throws installError
        cancels,         // the request throws CancellationError
    };

    bool available = true;
    std::vector<Locale> supported;
    std::vector<Locale> installed;
    Install install = Install::installs;
    std::string installError = "The asset download failed.";
    std::vector<SpeechResult> results;
    // Thrown when the analyzer is made, or (whileReading) by next() after the results.
    std::optional<SpeechError> analyzerError;
    bool errorWhileReading = false;
    // next() waits before each result until releaseResults() or a cancellation.
    bool holdResults = false;

    void releaseResults();
    // Waits until a reader is held in next().
    bool waitUntilReading();
    int cancelCalls() const { return cancelCalls_; }
    int installRequests() const { return installRequests_; }
    std::vector<std::string> analyzedFiles() const;

    bool isAvailable() const override { return available; }
    std::vector<Locale> supportedLocales() override { return supported; }
    std::vector<Locale> installedLocales() override;
    std::shared_ptr<LocaleTranscriber> makeTranscriber(const Locale& locale) override;
    std::shared_ptr<AssetInstallationRequest> assetInstallationRequest(LocaleTranscriber& transcriber) override;
    std::shared_ptr<SpeechAnalyzer> makeAnalyzer(const std::string& audioFile, LocaleTranscriber& transcriber) override;

private:
    friend class ScriptedAnalyzer;
    friend class ScriptedRequest;
    friend class ScriptedLocaleTranscriber;
    bool isInstalled(const Locale& locale);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    bool reading_ = false;
    std::atomic<int> cancelCalls_{0};
    std::atomic<int> installRequests_{0};
    std::vector<std::string> analyzed_;
};

} // namespace parlane::platform
