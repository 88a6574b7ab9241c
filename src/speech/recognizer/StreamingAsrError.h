/*
 * Declares the error type that live recognition throws and hands to recovery. It is a
 * std::runtime_error that also carries a Kind, so a handler can switch on the case instead of
 * parsing the text. Each case has one static factory that sets the kind and the text together.
 */
#pragma once
// The failures of live recognition; what() is each case's description.
#include "speech/recognizer/AudioSource.h"

#include <stdexcept>
#include <string>

namespace murmurik {

class StreamingAsrError : public std::runtime_error {
public:
    enum class Kind {
        streamAlreadyExists,
        audioBufferProcessingFailed,
        audioConversionFailed,
        modelProcessingFailed,
        invalidConfiguration,
        modelsNotLoaded,
        bufferOverflow
    };

    static StreamingAsrError streamAlreadyExists(AudioSource source);
    // The wrapped error is given by its description.
    static StreamingAsrError audioBufferProcessingFailed(const std::string& error);
    static StreamingAsrError audioConversionFailed(const std::string& error);
    static StreamingAsrError modelProcessingFailed(const std::string& error);
    static StreamingAsrError invalidConfiguration(const std::string& text);
    static StreamingAsrError modelsNotLoaded();
    static StreamingAsrError bufferOverflow();

    Kind kind() const { return kind_; }

private:
    // Private, so every instance comes from a factory and its kind always matches its message.
    StreamingAsrError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
    Kind kind_;
};

} // namespace murmurik
