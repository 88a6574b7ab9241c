/*
 * Callers build one only through the static factories, since the constructor is private. kind()
 * lets a handler branch on the case without parsing the message.
 */
#pragma once
// The one failure type of the offline pipeline; what() is each case's description.
#include <stdexcept>
#include <string>

namespace murmurik {

class OfflineDiarizationError : public std::runtime_error {
public:
    enum class Kind {
        modelNotLoaded,
        invalidConfiguration,
        invalidBatchSize,
        processingFailed,
        exportFailed,
        noSpeechDetected
    };

    static OfflineDiarizationError modelNotLoaded(const std::string& text);
    static OfflineDiarizationError invalidConfiguration(const std::string& text);
    static OfflineDiarizationError invalidBatchSize(const std::string& text);
    static OfflineDiarizationError processingFailed(const std::string& text);
    static OfflineDiarizationError exportFailed(const std::string& text);
    static OfflineDiarizationError noSpeechDetected();

    Kind kind() const { return kind_; }
    // The text the case carries (empty for noSpeechDetected).
    const std::string& payload() const { return payload_; }
    // The same text as what(), copied into a std::string.
    std::string errorDescription() const { return what(); }

private:
    // The base is initialised before the members, so prefix + payload is read before payload is
    // moved into payload_.
    OfflineDiarizationError(Kind kind, const std::string& prefix, std::string payload)
        : std::runtime_error(prefix + payload), kind_(kind), payload_(std::move(payload))
    {
    }
    Kind kind_;
    std::string payload_;
};

} // namespace murmurik
