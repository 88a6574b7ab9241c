#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlane {

// What a watched download is doing now.
enum class DownloadPhase {
    transferring, // bytes are arriving, or it is too early to tell
    preparing,    // 99 % or more is there; the download is being finished
    stalled,      // nothing new for the stall threshold or longer
};

// Cumulative bytes seen, and seconds since the download began, when the sample was taken.
struct DownloadSample {
    std::int64_t bytes = 0;
    double at = 0;

    friend bool operator==(const DownloadSample&, const DownloadSample&) = default;
};

// Nothing new for this long counts as a stall; nothing is cancelled on that account.
inline constexpr int stallThresholdSeconds = 30;
// A speed is shown only once this much time has passed and this many bytes have arrived.
inline constexpr double speedMinimumSeconds = 3.0;
inline constexpr std::int64_t speedMinimumBytes = 2'000'000;

// The earliest sample holding the largest byte count of the list.
std::optional<DownloadSample> firstSampleAtPeak(const std::vector<DownloadSample>& samples);
DownloadPhase downloadPhase(const std::vector<DownloadSample>& samples, std::int64_t totalBytes);
// Average bytes per second over the whole list, 0 while too early to show.
double downloadSpeed(const std::vector<DownloadSample>& samples);
// `bytes` gained over `seconds`, or 0 below either minimum.
double averageSpeed(std::int64_t bytes, double seconds);

// What the screens show for a stalled download.
const std::string& stalledDownloadMessage();

} // namespace parlane
