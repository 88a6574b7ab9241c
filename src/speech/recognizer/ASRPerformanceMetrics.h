#pragma once
#include <optional>
#include <string>

namespace murmurik {

// Timing figures of one measured recognition.
struct ASRPerformanceMetrics {
    double preprocessorTime = 0;
    double encoderTime = 0;
    double decoderTime = 0;
    double totalProcessingTime = 0;
    float rtfx = 0;
    float peakMemoryMB = 0;
    std::optional<float> gpuUtilization;

    // Eight lines, no line feed at the end.
    std::string summary() const;
    bool operator==(const ASRPerformanceMetrics&) const = default;
};

} // namespace murmurik
