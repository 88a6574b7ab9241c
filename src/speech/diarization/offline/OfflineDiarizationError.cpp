/*
 * Each factory pairs a Kind with its fixed message prefix; the constructor joins prefix and text
 * into what() and keeps the text alone as payload. processingFailed("x") gives what() "Processing
 * failed: x" and payload "x".
 */
#include "speech/diarization/offline/OfflineDiarizationError.h"

namespace murmurik {

OfflineDiarizationError OfflineDiarizationError::modelNotLoaded(const std::string& text)
{
    return {Kind::modelNotLoaded, "Model not loaded: ", text};
}

OfflineDiarizationError OfflineDiarizationError::invalidConfiguration(const std::string& text)
{
    return {Kind::invalidConfiguration, "Invalid configuration: ", text};
}

OfflineDiarizationError OfflineDiarizationError::invalidBatchSize(const std::string& text)
{
    return {Kind::invalidBatchSize, "Invalid batch size: ", text};
}

OfflineDiarizationError OfflineDiarizationError::processingFailed(const std::string& text)
{
    return {Kind::processingFailed, "Processing failed: ", text};
}

OfflineDiarizationError OfflineDiarizationError::exportFailed(const std::string& text)
{
    return {Kind::exportFailed, "Failed to export data: ", text};
}

OfflineDiarizationError OfflineDiarizationError::noSpeechDetected()
{
    // The whole message is the prefix; the payload stays empty.
    return {Kind::noSpeechDetected, "No speech detected in audio", ""};
}

} // namespace murmurik
