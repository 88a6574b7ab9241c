#pragma once

#include "catalog/DownloadPhase.h"

#include <cstdint>
#include <string>

namespace parlane {

// Where one download stands.
struct DownloadProgress {
    std::string modelID;
    std::int64_t bytesWritten = 0;
    // The size the server announced, else the manifest's size.
    std::int64_t totalBytes = 0;
    // 0 until it can be measured.
    double bytesPerSecond = 0;
    DownloadPhase phase = DownloadPhase::transferring;

    friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

} // namespace parlane
