/*
 * Each factory pairs one Kind with its fixed user text. Only processingFailed adds a caller's
 * message to that text. Callers can tell the cases apart by kind() instead of by the text.
 */
#include "speech/common/DiarizerError.h"

namespace murmurik {

DiarizerError DiarizerError::processingFailed(const std::string& message)
{
    // For example, processingFailed("timeout") reads "Processing failed: timeout".
    return DiarizerError(Kind::processingFailed, "Processing failed: " + message);
}

DiarizerError DiarizerError::notInitialized()
{
    // The text tells the user to call initialize(), so it should stay accurate if that entry point
    // changes.
    return DiarizerError(Kind::notInitialized, "Diarization system not initialized. Call initialize() first.");
}

DiarizerError DiarizerError::modelDownloadFailed()
{
    return DiarizerError(Kind::modelDownloadFailed, "Failed to download required models.");
}

DiarizerError DiarizerError::modelCompilationFailed()
{
    return DiarizerError(Kind::modelCompilationFailed, "Failed to compile CoreML models.");
}

DiarizerError DiarizerError::embeddingExtractionFailed()
{
    return DiarizerError(Kind::embeddingExtractionFailed, "Failed to extract speaker embedding from audio.");
}

DiarizerError DiarizerError::invalidAudioData()
{
    return DiarizerError(Kind::invalidAudioData, "Invalid audio data provided.");
}

DiarizerError DiarizerError::memoryAllocationFailed()
{
    return DiarizerError(Kind::memoryAllocationFailed, "Failed to allocate ANE-aligned memory.");
}

DiarizerError DiarizerError::invalidArrayBounds()
{
    return DiarizerError(Kind::invalidArrayBounds, "Array bounds exceeded for zero-copy view.");
}

} // namespace murmurik
