#pragma once
// Stage timing lines of offline diarization, written beside the log.
#include <string_view>

namespace murmurik {

// "[Profiling] " + line + "\n" on standard error, in one write.
void logProfiling(std::string_view line);

} // namespace murmurik
