#pragma once
// Times recognition work: wall-clock time, resident memory before and after,
// and the real-time factor; keeps one record per measured operation. Each measurement is also a signpost
// interval, "ASR.Operation" or "ASR.Component"; one whose operation throws is left open.
#include "speech/common/AppLogger.h"
#include "speech/common/Signposter.h"
#include "speech/recognizer/ASRPerformanceMetrics.h"
#include "speech/recognizer/AggregatedMetrics.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmurik {

class PerformanceMonitor {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The clock is injectable so that tests need not wait.
    explicit PerformanceMonitor(Clock clock = {});

    // Runs the operation; a throwing operation adds no record and logs nothing.
    template <typename Operation>
    auto measureOperation(const std::string& name, float audioLength, Operation&& operation)
        -> std::pair<std::invoke_result_t<Operation>, ASRPerformanceMetrics>
    {
        auto interval = signposter_.beginInterval("ASR.Operation");
        const auto start = now();
        const float memoryBefore = residentMemoryMB();
        auto result = std::forward<Operation>(operation)();
        const double elapsed = std::chrono::duration<double>(now() - start).count();
        const float memoryAfter = residentMemoryMB();
        signposter_.endInterval(interval);
        auto record = finishMeasurement(name, audioLength, elapsed, memoryBefore, memoryAfter);
        return {std::move(result), record};
    }

    // Runs the operation and returns its result with the elapsed seconds; keeps nothing.
    template <typename Operation>
    auto measureComponent(const std::string&, Operation&& operation)
        -> std::pair<std::invoke_result_t<Operation>, double>
    {
        auto interval = signposter_.beginInterval("ASR.Component");
        const auto start = now();
        auto result = std::forward<Operation>(operation)();
        const double elapsed = std::chrono::duration<double>(now() - start).count();
        signposter_.endInterval(interval);
        return {std::move(result), elapsed};
    }

    std::optional<AggregatedMetrics> getAggregatedMetrics() const;
    std::vector<ASRPerformanceMetrics> metrics() const;
    void reset();

    // The process's resident memory in MB, or 0 when it cannot be read.
    static float residentMemoryMB();

private:
    std::chrono::steady_clock::time_point now() const;
    ASRPerformanceMetrics finishMeasurement(const std::string& name, float audioLength, double elapsed,
                                            float memoryBefore, float memoryAfter);

    AppLogger logger_{"Performance"};
    Signposter signposter_{logger_.subsystem(), "Performance"};
    Clock clock_;
    mutable std::mutex mutex_;
    std::vector<ASRPerformanceMetrics> metrics_;
};

} // namespace murmurik
