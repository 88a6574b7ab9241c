#include "dictation/TakeTranscriber.h"

#include "catalog/CurrentAvailability.h"
#include "dictation/AppleTranscriptionService.h"
#include "dictation/TranscriptionService.h"

#include <stdexcept>

namespace parlane {

QCoro::Task<TranscriptionResult> LiveTranscriber::transcribe(std::filesystem::path url, bool usesAppleSpeech,
                                                             std::string modelID, std::stop_token token)
{
    if (usesAppleSpeech) {
        AppleTranscriptionService& apple = apple_ ? *apple_ : AppleTranscriptionService::shared();
        co_return co_await apple.transcribe(std::move(url), std::move(token));
    }
    TranscriptionService* parakeet = parakeet_ ? parakeet_ : TranscriptionService::shared();
    if (!parakeet)
        throw std::logic_error("LiveTranscriber: the application has not set up its transcription service");
    co_return co_await parakeet->transcribe(std::move(url), std::move(modelID), std::move(token));
}

std::optional<TakeFailure> LiveTranscriber::refusal(bool usesAppleSpeech, const std::string& modelID)
{
    ModelRegistry& registry = registry_ ? *registry_ : ModelRegistry::shared();
    return TakeFailure::engineRefusal(currentTranscriptionEngine(usesAppleSpeech, modelID, registry));
}

} // namespace parlane
