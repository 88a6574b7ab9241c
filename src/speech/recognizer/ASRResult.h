#pragma once
#include "speech/recognizer/ASRPerformanceMetrics.h"
#include "speech/recognizer/TokenTiming.h"

#include <optional>
#include <string>
#include <vector>

namespace murmurik {

// The result of one recognition.
struct ASRResult {
    std::string text;
    float confidence = 0;
    double duration = 0;
    double processingTime = 0;
    std::optional<std::vector<TokenTiming>> tokenTimings;
    std::optional<ASRPerformanceMetrics> performanceMetrics;

    // Seconds of audio per second of processing, in single precision; a zero
    // processing time gives infinity (or NaN for no audio).
    float rtfx() const { return static_cast<float>(duration) / static_cast<float>(processingTime); }
};

} // namespace murmurik
