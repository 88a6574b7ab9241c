#pragma once
// How a download's progress reads to a person: the bar's fraction, the badge's whole percentage and the line
// of bytes and time left. The Models screen and onboarding show the same figures.

#include "catalog/DownloadProgress.h"

#include <cstdint>
#include <optional>
#include <string>

namespace parlane {

// bytesWritten ÷ totalBytes clamped to 0…1; 0 when the total is below 1.
double downloadFraction(const DownloadProgress& progress);
// The whole part of the fraction in per cent, 0…100.
int downloadPercent(const DownloadProgress& progress);
// Seconds until the rest has arrived at the measured speed, while transferring with a speed and a total;
// none otherwise.
std::optional<double> downloadSecondsLeft(const DownloadProgress& progress);
// "Preparing model…" while preparing; else "<written> of <total>", then while transferring with a speed
// " · less than a minute left" or " · <m> min left" (minutes rounded up). A count of minutes that is not
// finite or does not fit a 64-bit integer (a speed no real download reports) leaves the time out.
std::string downloadDetailText(const DownloadProgress& progress);

} // namespace parlane
