#pragma once
// Transcribes a take with the operating system's speech transcriber: picks the language, installs its assets on
// demand, runs the transcriber over the file. Where the system has no transcriber (Linux, macOS before 26) every
// call fails with TranscriptionError::providerUnavailable before anything else. Holds no state between calls.

#include "dictation/TranscriptionResult.h"
#include "platform/speech/Locale.h"

#include <QCoro/QCoroTask>

#include <filesystem>
#include <stop_token>

namespace parlane {

namespace platform {
class LocaleTranscriber;
class SpeechTranscriber;
} // namespace platform

class AppleTranscriptionService {
public:
    // Throws TranscriptionError, platform::CancellationError, the file's error or the backend's error.
    QCoro::Task<TranscriptionResult> transcribe(std::filesystem::path url, std::stop_token token = {});
};

// Makes sure the locale's assets are installed; throws TranscriptionError::appleSpeechModelMissing when they
// cannot be, CancellationError when stopped. Blocking.
void installSpeechAssets(platform::SpeechTranscriber& backend, platform::LocaleTranscriber& transcriber,
                         const platform::Locale& locale, std::stop_token token);

// Speech errors 4 and 5 ("no assets") as appleSpeechModelMissing of the locale; any other error unchanged.
[[noreturn]] void mapSpeechError(std::exception_ptr error, const platform::Locale& locale);

} // namespace parlane
