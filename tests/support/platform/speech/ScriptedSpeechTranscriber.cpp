/*
 * Scripted transcribers, install requests and analyzers, each holding a reference to the backend,
 * so the backend must outlive them. Each of them reads the backend's public fields when it is
 * called, not when it is made. Analyzers share the backend's mutex and condition variable: next()
 * can block until releaseResults() or a cancellation, and the backend's waitUntilReading lets a
 * test see that a read is blocked.
 */
#include "support/platform/speech/ScriptedSpeechTranscriber.h"

#include "platform/async/CancellationError.h"
#include "support/WaitLimit.h"

#include <algorithm>
#include <chrono>

namespace parlane::platform {

class ScriptedLocaleTranscriber final : public LocaleTranscriber {
public:
    ScriptedLocaleTranscriber(ScriptedSpeechTranscriber& backend, Locale locale)
        : LocaleTranscriber(std::move(locale)), backend_(backend)
    {
    }
    std::vector<std::string> availableCompatibleAudioFormats() override
    {
        // Only installed locales report a format, so an empty list marks the locale as not ready,
        // which is also what installsNothing leaves behind.
        if (!backend_.isInstalled(locale()))
            return {};
        return {"16 kHz mono float"};
    }

private:
    ScriptedSpeechTranscriber& backend_;
};

class ScriptedRequest final : public AssetInstallationRequest {
public:
    ScriptedRequest(ScriptedSpeechTranscriber& backend, Locale locale) : backend_(backend), locale_(std::move(locale))
    {
    }
    void downloadAndInstall(std::stop_token token) override
    {
        checkCancellation(token);
        switch (backend_.install) {
        case ScriptedSpeechTranscriber::Install::installs: {
            std::lock_guard lock(backend_.mutex_);
            // Installing the same locale twice lists it twice; isInstalled is unaffected.
            backend_.installed.push_back(locale_);
            return;
        }
        case ScriptedSpeechTranscriber::Install::fails:
            throw SpeechError("SFSpeechErrorDomain", 1, backend_.installError);
        case ScriptedSpeechTranscriber::Install::cancels: throw CancellationError();
        case ScriptedSpeechTranscriber::Install::installsNothing:
        // Both leave the installed list as it is. noRequest is reached here only if install
        // changed after this request was made.
        case ScriptedSpeechTranscriber::Install::noRequest: return;
        }
    }

private:
    ScriptedSpeechTranscriber& backend_;
    Locale locale_;
};

class ScriptedAnalyzer final : public SpeechAnalyzer {
public:
    explicit ScriptedAnalyzer(ScriptedSpeechTranscriber& backend) : backend_(backend) {}
    std::optional<SpeechResult> next() override
    {
        std::unique_lock lock(backend_.mutex_);
        // With holdResults set, each call raises reading_ and waits. released_ is never cleared,
        // so only calls made before releaseResults() block.
        if (backend_.holdResults) {
            backend_.reading_ = true;
            backend_.changed_.notify_all();
            backend_.changed_.wait(lock, [this] { return backend_.released_ || cancelled_; });
        }
        // Cancellation wins over any results still left.
        if (cancelled_)
            return std::nullopt;
        // Each analyzer keeps its own index into the shared results, so two analyzers each see
        // every result.
        if (index_ < backend_.results.size())
            return backend_.results[index_++];
        // With errorWhileReading, the error is thrown once the results run out, and again on every
        // later call.
        if (backend_.analyzerError && backend_.errorWhileReading)
            throw *backend_.analyzerError;
        return std::nullopt;
    }
    void cancelAndFinishNow() override
    {
        // Counted outside the lock because the counter is atomic.
        ++backend_.cancelCalls_;
        {
            std::lock_guard lock(backend_.mutex_);
            cancelled_ = true;
        }
        backend_.changed_.notify_all();
    }

private:
    ScriptedSpeechTranscriber& backend_;
    size_t index_ = 0;
    bool cancelled_ = false;
};

void ScriptedSpeechTranscriber::releaseResults()
{
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

bool ScriptedSpeechTranscriber::waitUntilReading()
{
    std::unique_lock lock(mutex_);
    // reading_ is never reset, so after the first held read this returns true at once.
    return changed_.wait_for(lock, testing::waitLimit, [this] { return reading_; });
}

std::vector<std::string> ScriptedSpeechTranscriber::analyzedFiles() const
{
    std::lock_guard lock(mutex_);
    return analyzed_;
}

std::vector<Locale> ScriptedSpeechTranscriber::installedLocales()
{
    std::lock_guard lock(mutex_);
    return installed;
}

bool ScriptedSpeechTranscriber::isInstalled(const Locale& locale)
{
    std::lock_guard lock(mutex_);
    return std::find(installed.begin(), installed.end(), locale) != installed.end();
}

std::shared_ptr<LocaleTranscriber> ScriptedSpeechTranscriber::makeTranscriber(const Locale& locale)
{
    if (!available)
        return nullptr;
    return std::make_shared<ScriptedLocaleTranscriber>(*this, locale);
}

std::shared_ptr<AssetInstallationRequest> ScriptedSpeechTranscriber::assetInstallationRequest(
    LocaleTranscriber& transcriber)
{
    // Counted even when no request is given back.
    ++installRequests_;
    if (install == Install::noRequest)
        return nullptr;
    return std::make_shared<ScriptedRequest>(*this, transcriber.locale());
}

std::shared_ptr<SpeechAnalyzer> ScriptedSpeechTranscriber::makeAnalyzer(const std::string& audioFile,
                                                                        LocaleTranscriber&)
{
    // Without errorWhileReading the error is thrown here, before the file is recorded as analyzed.
    if (analyzerError && !errorWhileReading)
        throw *analyzerError;
    {
        std::lock_guard lock(mutex_);
        analyzed_.push_back(audioFile);
    }
    return std::make_shared<ScriptedAnalyzer>(*this);
}

} // namespace parlane::platform
