/*
 * Formats both kinds of metrics as multi-line, human-readable text with fixed decimal places.
 */
#include "speech/recognizer/ASRPerformanceMetrics.h"

#include "speech/recognizer/AggregatedMetrics.h"

#include <fmt/format.h>

namespace murmurik {

std::string ASRPerformanceMetrics::summary() const
{
    // Times use three decimals and the rates one; an absent GPU utilization prints "N/A", and a
    // present one is printed with a percent sign.
    return fmt::format("Performance Metrics:\n- Preprocessor: {:.3f}s\n- Encoder: {:.3f}s\n- Decoder: {:.3f}s\n"
                       "- Total: {:.3f}s\n- RTFx: {:.1f}x real-time\n- Peak Memory: {:.1f} MB\n"
                       "- GPU Utilization: {}",
                       preprocessorTime, encoderTime, decoderTime, totalProcessingTime, rtfx, peakMemoryMB,
                       gpuUtilization ? fmt::format("{:.1f}%", *gpuUtilization) : std::string("N/A"));
}

std::string AggregatedMetrics::summary() const
{
    // The sample count is printed as an integer ahead of the averages.
    return fmt::format("Aggregated Metrics ({} samples):\n- Average RTFx: {:.1f}x real-time\n"
                       "- Average Processing Time: {:.3f}s\n- Max Memory Usage: {:.1f} MB",
                       sampleCount, averageRTFx, averageProcessingTime, maxMemoryMB);
}

} // namespace murmurik
