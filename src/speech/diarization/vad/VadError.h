#pragma once
// Failures of voice-activity detection; what() is each case's description.
#include <stdexcept>
#include <string>

namespace murmurik {

class VadError : public std::runtime_error {
public:
    enum class Kind { modelProcessingFailed, notInitialized, modelLoadingFailed };

    static VadError modelProcessingFailed(const std::string& message);
    static VadError notInitialized();
    static VadError modelLoadingFailed();

    Kind kind() const { return kind_; }
    // The text a modelProcessingFailed carries; empty for the other cases.
    const std::string& payload() const { return payload_; }

private:
    VadError(Kind kind, const std::string& text, std::string payload)
        : std::runtime_error(text), kind_(kind), payload_(std::move(payload))
    {
    }
    Kind kind_;
    std::string payload_;
};

} // namespace murmurik
