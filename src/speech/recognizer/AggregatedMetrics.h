#pragma once
#include <cstddef>
#include <string>

namespace murmurik {

// The mean of a monitor's kept records.
struct AggregatedMetrics {
    float averageRTFx = 0;
    double averageProcessingTime = 0;
    float maxMemoryMB = 0;
    std::size_t sampleCount = 0;

    // Four lines, no line feed at the end.
    std::string summary() const;
};

} // namespace murmurik
