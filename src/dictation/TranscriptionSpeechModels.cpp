/*
 * Forwards the presence test and the download to the transcription service, and reports download
 * progress by summing what the hub session's running transfers have received.
 */
#include "dictation/TranscriptionSpeechModels.h"

namespace parlane {

QCoro::Task<bool> TranscriptionSpeechModels::modelsExist(murmurik::AsrModelVersion version)
{
    return service_.modelsExist(version);
}

QCoro::Task<void> TranscriptionSpeechModels::loadModels(murmurik::AsrModelVersion version, std::stop_token token)
{
    return service_.loadModels(version, std::move(token));
}

std::int64_t TranscriptionSpeechModels::bytesInFlight() const
{
    std::int64_t received = 0;
    // Only running transfers count, so the total drops when a transfer ends.
    for (const auto& task : hub_.tasks())
        if (task.running)
            received += static_cast<std::int64_t>(task.bytesReceived);
    return received;
}

} // namespace parlane
