#pragma once

#include <stdexcept>
#include <string>

namespace parlane {

// Why a take could not be transcribed; what() is the cause the take shows.
class TranscriptionError : public std::runtime_error {
public:
    enum class Kind { modelNotInstalled, appleSpeechModelMissing, timedOut, transcriptionFailed, providerUnavailable };

    static TranscriptionError modelNotInstalled(std::string modelID);
    static TranscriptionError appleSpeechModelMissing(std::string localeIdentifier);
    static TranscriptionError timedOut(double afterSeconds);
    static TranscriptionError transcriptionFailed();
    static TranscriptionError providerUnavailable();

    Kind kind() const { return kind_; }
    // The model id or locale identifier; empty for the other kinds.
    const std::string& payload() const { return payload_; }
    double after() const { return after_; }

    bool operator==(const TranscriptionError& other) const
    {
        return kind_ == other.kind_ && payload_ == other.payload_ && after_ == other.after_;
    }

private:
    TranscriptionError(Kind kind, std::string payload, double after);
    static std::string describe(Kind kind, const std::string& payload, double after);

    Kind kind_;
    std::string payload_;
    double after_ = 0;
};

} // namespace parlane
