#pragma once

#include <filesystem>
#include <optional>

namespace parlane {

// Cuts leading and trailing silence out of a finished recording, in place (keeping 0.25 s around the speech),
// when at least 0.3 s would go and 0.5 s stay. Returns the new duration in seconds, or none when the file is
// left as it was. Runs off the main thread.
std::optional<double> trimSilence(const std::filesystem::path& recording);

} // namespace parlane
