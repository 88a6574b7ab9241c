/*
 * Turns a DownloadProgress into the figures shown for it: a clamped fraction, a floored
 * percentage, an estimate of seconds left, and a single line of text. Each function builds on the
 * one before it.
 */
#include "catalog/DownloadDetail.h"

#include "platform/base/ByteCountText.h"

#include <algorithm>
#include <cmath>

namespace parlane {

double downloadFraction(const DownloadProgress& progress)
{
    // A total of zero or less means the size is unknown, and skipping it also avoids a division by
    // zero.
    if (progress.totalBytes < 1)
        return 0;
    const double fraction = static_cast<double>(progress.bytesWritten) / static_cast<double>(progress.totalBytes);
    if (!std::isfinite(fraction))
        return 0;
    // Written bytes beyond the total would give a fraction over 1, so it is clamped.
    return std::clamp(fraction, 0.0, 1.0);
}

int downloadPercent(const DownloadProgress& progress)
{
    // Flooring means 99.9 % shows as 99, so 100 appears only once every byte is there.
    return static_cast<int>(std::floor(downloadFraction(progress) * 100));
}

std::optional<double> downloadSecondsLeft(const DownloadProgress& progress)
{
    // A speed that is not a number fails the test too.
    if (progress.phase != DownloadPhase::transferring || !(progress.bytesPerSecond > 0) || progress.totalBytes < 1)
        return std::nullopt;
    // Remaining bytes never go below zero, even if more was written than announced.
    const std::int64_t remaining = std::max<std::int64_t>(progress.totalBytes - progress.bytesWritten, 0);
    return static_cast<double>(remaining) / progress.bytesPerSecond;
}

std::string downloadDetailText(const DownloadProgress& progress)
{
    if (progress.phase == DownloadPhase::preparing)
        return "Preparing model…";
    std::string text =
        platform::byteCountText(progress.bytesWritten) + " of " + platform::byteCountText(progress.totalBytes);
    const auto seconds = downloadSecondsLeft(progress);
    if (!seconds)
        return text;
    if (*seconds < 60)
        return text + " · less than a minute left";
    // The minutes are rounded up: 150 s gives ceil(2.5) = "3 min left", while 30 s went to the
    // "less than a minute" line above.
    const double minutes = std::ceil(*seconds / 60);
    // 2^63 is the first value a 64-bit integer cannot hold.
    if (!std::isfinite(minutes) || minutes >= 9223372036854775808.0)
        return text;
    return text + " · " + std::to_string(static_cast<std::int64_t>(minutes)) + " min left";
}

} // namespace parlane
