#pragma once

#include <optional>
#include <string>
#include <vector>

namespace parlane {

struct WordTiming {
    std::string word;
    double startTime = 0;
    double endTime = 0;

    bool operator==(const WordTiming&) const = default;
};

// What a transcription engine made of one recording.
struct TranscriptionResult {
    std::string text; // as the engine returns it, not trimmed
    float confidence = 0;
    std::vector<WordTiming> wordTimings; // timed pieces in order, seconds from the start of the recording
    std::optional<std::string> locale;   // the language the engine worked in, when it says

    bool operator==(const TranscriptionResult&) const = default;
};

} // namespace parlane
