#pragma once

#include "catalog/DownloadProgress.h"

#include <filesystem>
#include <string>
#include <variant>

namespace parlane {

struct DownloadFinished {
    std::filesystem::path location; // the installed model

    friend bool operator==(const DownloadFinished&, const DownloadFinished&) = default;
};

struct DownloadFailed {
    std::string message; // the user text

    friend bool operator==(const DownloadFailed&, const DownloadFailed&) = default;
};

// One event of a download's stream: progress any number of times, then finished or failed once.
using DownloadEvent = std::variant<DownloadProgress, DownloadFinished, DownloadFailed>;

} // namespace parlane
