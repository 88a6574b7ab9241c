#pragma once
// What a take that could not finish shows: a short title and one or two sentences of cause.

#include <exception>
#include <optional>
#include <string>

namespace parlane {

struct TranscriptionEngineStatus;

struct TakeFailure {
    std::string title;
    std::string cause;

    friend bool operator==(const TakeFailure&, const TakeFailure&) = default;

    // The cause sentence for any error of a take: the transcription's and the recorder's own texts, the speech
    // backend's missing-language codes in words, else the error's own description.
    static std::string causeFor(const std::exception_ptr& error);
    static std::string causeFor(const std::exception& error);
    // The recorder did not answer within `seconds` (written as a whole number).
    static TakeFailure micTimeout(double seconds);

    // No microphone could be opened; `cause` says why (the input's own words).
    static TakeFailure microphoneOff(const std::string& cause);
    static TakeFailure nothingRecorded();
    static TakeFailure couldNotStartRecording(const std::exception_ptr& error);
    static TakeFailure couldNotTranscribe(const std::exception_ptr& error);
    // A take refused before recording because its transcription engine is not chosen or cannot run here; none
    // when it can run. When no engine runs here at all (`dictationCanStart` false), it sends no one to the Models
    // screen, where choosing another would not help.
    static std::optional<TakeFailure> engineRefusal(const TranscriptionEngineStatus& engine, bool dictationCanStart);
};

} // namespace parlane
