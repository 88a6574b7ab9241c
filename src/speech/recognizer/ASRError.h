#pragma once
// The recognizer's failures; what() is the fixed description of each case.
#include <stdexcept>
#include <string>

namespace murmurik {

class ASRError : public std::runtime_error {
public:
    enum class Kind {
        processingFailed,
        unsupportedPlatform,
        notInitialized,
        invalidAudioData,
        modelLoadFailed,
        modelCompilationFailed
    };

    static ASRError processingFailed(const std::string& message);
    static ASRError unsupportedPlatform(const std::string& message);
    static ASRError notInitialized();
    static ASRError invalidAudioData();
    static ASRError modelLoadFailed();
    static ASRError modelCompilationFailed();

    Kind kind() const { return kind_; }
    // The payload of processingFailed and unsupportedPlatform; empty otherwise.
    const std::string& message() const { return message_; }

private:
    ASRError(Kind kind, std::string message, const std::string& description);
    Kind kind_;
    std::string message_;
};

} // namespace murmurik
