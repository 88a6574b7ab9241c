/*
 * Judges a watched download from its timed samples of cumulative bytes. downloadPhase reports
 * preparing near the total, and stalled once the last sample is the stall threshold past the first
 * sample that reached the peak. downloadSpeed averages over the whole sample list, with
 * averageSpeed holding the result at 0 until both minimums are met.
 */
#include "catalog/DownloadPhase.h"

#include <algorithm>

namespace parlane {

std::optional<DownloadSample> firstSampleAtPeak(const std::vector<DownloadSample>& samples)
{
    if (samples.empty()) {
        return std::nullopt;
    }
    // Any sample holding the peak value gives the same bytes; find then picks the earliest of
    // them.
    const auto peak = std::ranges::max_element(samples, {}, &DownloadSample::bytes)->bytes;
    return *std::ranges::find(samples, peak, &DownloadSample::bytes);
}

DownloadPhase downloadPhase(const std::vector<DownloadSample>& samples, std::int64_t totalBytes)
{
    if (samples.empty()) {
        return DownloadPhase::transferring;
    }
    const DownloadSample& last = samples.back();
    // With a total of 1,000,000 bytes, a last sample of 990,000 or more already counts as
    // preparing.
    if (totalBytes > 0 && static_cast<double>(last.bytes) >= 0.99 * static_cast<double>(totalBytes)) {
        return DownloadPhase::preparing;
    }
    // The stall clock runs from the first sample that reached the peak, not from its repeats.
    if (last.at - firstSampleAtPeak(samples)->at >= stallThresholdSeconds) {
        return DownloadPhase::stalled;
    }
    return DownloadPhase::transferring;
}

double averageSpeed(std::int64_t bytes, double seconds)
{
    if (seconds >= speedMinimumSeconds && bytes >= speedMinimumBytes) {
        return static_cast<double>(bytes) / seconds;
    }
    return 0;
}

double downloadSpeed(const std::vector<DownloadSample>& samples)
{
    if (samples.empty()) {
        return 0;
    }
    // Measured from the first sample to the last: going from 0 to 6,000,000 bytes over 4 s gives
    // 1.5 MB/s, while 1,000,000 bytes over 10 s stays 0 because it is below the byte minimum.
    return averageSpeed(samples.back().bytes - samples.front().bytes, samples.back().at - samples.front().at);
}

const std::string& stalledDownloadMessage()
{
    // Built once, on first use, with the threshold written into it.
    static const std::string text = "Download stalled \u2014 nothing has arrived for " +
        std::to_string(stallThresholdSeconds) + " seconds. Retry, or cancel and try again later.";
    return text;
}

} // namespace parlane
