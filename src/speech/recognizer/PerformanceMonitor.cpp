/*
 * Supplies the clock and memory helpers that the header's measure templates call, and stores their
 * records. finishMeasurement turns elapsed seconds and two memory readings into one record
 * appended under the mutex. The accessors then average, copy or clear that list.
 */
#include "speech/recognizer/PerformanceMonitor.h"

#include "speech/common/SystemInfo.h"

#include <algorithm>

namespace murmurik {

PerformanceMonitor::PerformanceMonitor(Clock clock) : clock_(std::move(clock))
{
}

std::chrono::steady_clock::time_point PerformanceMonitor::now() const
{
    // An empty injected clock falls back to the steady clock.
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

float PerformanceMonitor::residentMemoryMB()
{
    const auto bytes = SystemInfo::residentMemoryBytes();
    return bytes ? static_cast<float>(static_cast<double>(*bytes) / 1024.0 / 1024.0) : 0.0f;
}

ASRPerformanceMetrics PerformanceMonitor::finishMeasurement(const std::string& name, float audioLength, double elapsed,
                                                            float memoryBefore, float memoryAfter)
{
    ASRPerformanceMetrics record;
    record.totalProcessingTime = elapsed;
    // Seconds of audio per processing second: 60 s handled in 3 s gives 20. Float division means
    // zero elapsed gives infinity, or NaN when audioLength is also 0.
    record.rtfx = audioLength / static_cast<float>(elapsed);
    // Only the two samples are compared, so a peak reached during the operation is not seen.
    record.peakMemoryMB = std::max(memoryBefore, memoryAfter);
    {
        // The lock covers only the append; logging runs after it is released.
        std::lock_guard lock(mutex_);
        metrics_.push_back(record);
    }
    logger_.info(name + " completed: " + record.summary());
    return record;
}

std::optional<AggregatedMetrics> PerformanceMonitor::getAggregatedMetrics() const
{
    std::lock_guard lock(mutex_);
    if (metrics_.empty())
        return std::nullopt;
    AggregatedMetrics aggregate;
    float rtfxSum = 0;
    double timeSum = 0;
    // Averages divide the sums by the record count; rtfx values of 10 and 30 average to 20.
    for (const auto& record : metrics_) {
        rtfxSum += record.rtfx;
        timeSum += record.totalProcessingTime;
        aggregate.maxMemoryMB = std::max(aggregate.maxMemoryMB, record.peakMemoryMB);
    }
    aggregate.sampleCount = metrics_.size();
    aggregate.averageRTFx = rtfxSum / static_cast<float>(metrics_.size());
    aggregate.averageProcessingTime = timeSum / static_cast<double>(metrics_.size());
    return aggregate;
}

std::vector<ASRPerformanceMetrics> PerformanceMonitor::metrics() const
{
    std::lock_guard lock(mutex_);
    // A copy taken under the lock, so callers can iterate without holding it.
    return metrics_;
}

void PerformanceMonitor::reset()
{
    std::lock_guard lock(mutex_);
    metrics_.clear();
}

} // namespace murmurik
