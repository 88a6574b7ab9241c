/*
 * Builds each failure of live recognition as a StreamingAsrError. Its Kind names the case, and its
 * what() text is a fixed prefix followed by the source name or the wrapped description, where the
 * case carries one. These factories are the only way to make one, because the constructor is
 * private.
 */
#include "speech/recognizer/StreamingAsrError.h"

namespace murmurik {

StreamingAsrError StreamingAsrError::streamAlreadyExists(AudioSource source)
{
    // Wrapped in std::string so that the + builds a string whatever type toString returns.
    return {Kind::streamAlreadyExists, "A stream already exists for source: " + std::string(toString(source))};
}

StreamingAsrError StreamingAsrError::audioBufferProcessingFailed(const std::string& error)
{
    return {Kind::audioBufferProcessingFailed, "Audio buffer processing failed: " + error};
}

StreamingAsrError StreamingAsrError::audioConversionFailed(const std::string& error)
{
    return {Kind::audioConversionFailed, "Audio conversion failed: " + error};
}

StreamingAsrError StreamingAsrError::modelProcessingFailed(const std::string& error)
{
    return {Kind::modelProcessingFailed, "Model processing failed: " + error};
}

StreamingAsrError StreamingAsrError::invalidConfiguration(const std::string& text)
{
    return {Kind::invalidConfiguration, "Invalid configuration: " + text};
}

StreamingAsrError StreamingAsrError::modelsNotLoaded()
{
    return {Kind::modelsNotLoaded, "ASR models have not been loaded"};
}

StreamingAsrError StreamingAsrError::bufferOverflow()
{
    return {Kind::bufferOverflow, "Audio buffer overflow occurred"};
}

} // namespace murmurik
