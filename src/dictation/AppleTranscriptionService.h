#pragma once
// Transcribes a take with the operating system's speech transcriber: picks the language, installs its assets on
// demand, runs the transcriber over the file. Where the system has no transcriber (Linux, macOS before 26) every
// call fails with TranscriptionError::providerUnavailable before anything else. Holds no state between calls but
// the transcriber it runs, which main makes once (the system's) and tests script.

#include "dictation/TranscriptionResult.h"
#include "platform/speech/Locale.h"

#include <QCoro/QCoroTask>

#include <filesystem>
#include <memory>
#include <stop_token>

namespace parlane {

namespace platform {
class LocaleTranscriber;
class SpeechTranscriber;
} // namespace platform

class AppleTranscriptionService {
public:
    explicit AppleTranscriptionService(std::shared_ptr<platform::SpeechTranscriber> backend);

    // Throws TranscriptionError, platform::CancellationError, the file's error or the backend's error.
    QCoro::Task<TranscriptionResult> transcribe(std::filesystem::path url, std::stop_token token = {});

private:
    // Shared with the workers that run its calls.
    std::shared_ptr<platform::SpeechTranscriber> backend_;
};

// Makes sure the locale's assets are installed; throws TranscriptionError::appleSpeechModelMissing when they
// cannot be, CancellationError when stopped. Blocking.
void installSpeechAssets(platform::SpeechTranscriber& backend, platform::LocaleTranscriber& transcriber,
                         const platform::Locale& locale, std::stop_token token);

// Speech errors 4 and 5 ("no assets") as appleSpeechModelMissing of the locale; any other error unchanged.
[[noreturn]] void mapSpeechError(std::exception_ptr error, const platform::Locale& locale);

} // namespace parlane
