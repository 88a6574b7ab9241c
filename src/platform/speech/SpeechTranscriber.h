#pragma once
// The operating system's speech transcriber. Linux has none, as macOS before 26 has none: the system's
// transcriber reports itself unavailable and makes no locale transcriber. main makes it once and hands it to
// whatever asks of it; tests hand a scripted one instead. Every call may block; callers run them on a worker.

#include "platform/base/DomainError.h"
#include "platform/speech/Locale.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace parlane::platform {

// An error of the speech backend: a domain, a code and its description (what()).
using SpeechError = DomainError;

inline constexpr const char* kSpeechErrorDomain = "SFSpeechErrorDomain";

// The speech backend's codes for a language whose assets this machine doesn't have.
inline bool isMissingLanguageError(const DomainError& error)
{
    return error.domain() == kSpeechErrorDomain && (error.code() == 4 || error.code() == 5);
}

// A transcriber for one locale (the "transcription" preset).
class LocaleTranscriber {
public:
    virtual ~LocaleTranscriber() = default;
    const Locale& locale() const { return locale_; }
    // The audio formats it accepts; empty while the locale's assets are not installed.
    virtual std::vector<std::string> availableCompatibleAudioFormats() = 0;

protected:
    explicit LocaleTranscriber(Locale locale) : locale_(std::move(locale)) {}

private:
    Locale locale_;
};

// Downloads and installs the assets of a transcriber's locale.
class AssetInstallationRequest {
public:
    virtual ~AssetInstallationRequest() = default;
    // Throws the backend's error, or CancellationError when `token` stops it.
    virtual void downloadAndInstall(std::stop_token token) = 0;
};

// One piece of transcript, times in seconds from the start of the audio.
struct SpeechResult {
    std::string text;
    double start = 0;
    double duration = 0;
};

// A transcriber run over one audio file, from its start to its end.
class SpeechAnalyzer {
public:
    virtual ~SpeechAnalyzer() = default;
    // The next result, or none at the end of the file (or after cancelAndFinishNow); throws the backend's error.
    virtual std::optional<SpeechResult> next() = 0;
    // Ends the analysis at once; next() then answers none. Callable from any thread.
    virtual void cancelAndFinishNow() = 0;
};

class SpeechTranscriber {
public:
    virtual ~SpeechTranscriber() = default;

    // Whether the system can transcribe at all on this machine.
    virtual bool isAvailable() const = 0;

    virtual std::vector<Locale> supportedLocales() { return {}; }
    virtual std::vector<Locale> installedLocales() { return {}; }
    // None when the system has no transcriber.
    virtual std::shared_ptr<LocaleTranscriber> makeTranscriber(const Locale&) { return nullptr; }
    // A request for the transcriber's assets, or none when nothing is to install; throws the backend's error.
    virtual std::shared_ptr<AssetInstallationRequest> assetInstallationRequest(LocaleTranscriber&) { return nullptr; }
    // Starts analysing the file with the transcriber; throws the backend's error.
    virtual std::shared_ptr<SpeechAnalyzer> makeAnalyzer(const std::string& audioFile, LocaleTranscriber&);

    // A new handle on the system's transcriber (on Linux, one that is never available).
    static std::shared_ptr<SpeechTranscriber> makeSystem();
};

} // namespace parlane::platform
