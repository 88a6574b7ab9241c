/*
 * Builds the three voice-activity failures; only modelProcessingFailed keeps its raw message as
 * payload, and what() carries it behind a fixed prefix.
 */
#include "speech/diarization/vad/VadError.h"

namespace murmurik {

VadError VadError::modelProcessingFailed(const std::string& message)
{
    return VadError(Kind::modelProcessingFailed, "Model processing failed: " + message, message);
}

VadError VadError::notInitialized()
{
    return VadError(Kind::notInitialized, "VAD system not initialized", {});
}

VadError VadError::modelLoadingFailed()
{
    return VadError(Kind::modelLoadingFailed, "Failed to load VAD model", {});
}

} // namespace murmurik
