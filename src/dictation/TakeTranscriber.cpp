/*
 * Sends a take's recording to the operating system's speech service or to the Parakeet service,
 * and reports whether the chosen engine may start a take.
 */
#include "dictation/TakeTranscriber.h"

#include "catalog/CurrentAvailability.h"
#include "dictation/AppleTranscriptionService.h"
#include "dictation/TranscriptionService.h"

namespace parlane {

QCoro::Task<TranscriptionResult> LiveTranscriber::transcribe(std::filesystem::path url, bool usesAppleSpeech,
                                                             std::string modelID, std::stop_token token)
{
    // The stop token is handed on to whichever service runs.
    if (usesAppleSpeech)
        co_return co_await apple_.transcribe(std::move(url), std::move(token));
    co_return co_await parakeet_.transcribe(std::move(url), std::move(modelID), std::move(token));
}

std::optional<TakeFailure> LiveTranscriber::refusal(bool usesAppleSpeech, const std::string& modelID)
{
    // Looked up once, so the refusal and the start check judge the same engine.
    const TranscriptionEngineStatus engine = currentTranscriptionEngine(usesAppleSpeech, modelID, registry_);
    return TakeFailure::engineRefusal(engine, dictationCanStart(engine, registry_));
}

} // namespace parlane
