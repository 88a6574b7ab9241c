/*
 * Builds each recognizer failure through a named factory. Each factory fixes the kind, the payload
 * kept in message(), and the what() text passed to std::runtime_error.
 */
#include "speech/recognizer/ASRError.h"

namespace murmurik {

// The description becomes what(), and the payload is kept separately so callers can read it
// without the prefix.
ASRError::ASRError(Kind kind, std::string message, const std::string& description)
    : std::runtime_error(description), kind_(kind), message_(std::move(message))
{
}

ASRError ASRError::processingFailed(const std::string& message)
{
    // what() is the payload prefixed with "ASR processing failed: ", while message() returns the
    // payload alone.
    return ASRError(Kind::processingFailed, message, "ASR processing failed: " + message);
}

ASRError ASRError::unsupportedPlatform(const std::string& message)
{
    // Here what() and message() are the same text.
    return ASRError(Kind::unsupportedPlatform, message, message);
}

ASRError ASRError::notInitialized()
{
    // The payload stays empty for this and every later factory.
    return ASRError(Kind::notInitialized, {}, "AsrManager not initialized. Call initialize() first.");
}

ASRError ASRError::invalidAudioData()
{
    return ASRError(Kind::invalidAudioData, {},
                    "Invalid audio data provided. Must be at least 1 second of 16kHz audio.");
}

ASRError ASRError::modelLoadFailed()
{
    return ASRError(Kind::modelLoadFailed, {}, "Failed to load Parakeet CoreML models.");
}

ASRError ASRError::modelCompilationFailed()
{
    return ASRError(Kind::modelCompilationFailed, {}, "CoreML model compilation failed after recovery attempts.");
}

} // namespace murmurik
