#pragma once

#include <stdexcept>
#include <string>

namespace murmurik {

// Failure to make a streaming sample source; what() is "Processing failed: " and the message.
class StreamingAudioError : public std::runtime_error {
public:
    static StreamingAudioError processingFailed(const std::string& message) { return StreamingAudioError(message); }
    const std::string& message() const { return message_; }

private:
    explicit StreamingAudioError(const std::string& message)
        : std::runtime_error("Processing failed: " + message), message_(message)
    {
    }
    std::string message_;
};

} // namespace murmurik
