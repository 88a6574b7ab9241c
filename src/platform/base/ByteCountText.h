#pragma once
// File-style byte counts for people: decimal units, "Zero KB", "512 bytes", "12 KB", "1.5 MB", "2.35 GB".

#include <cstdint>
#include <string>

namespace parlane::platform {

// KB without decimals, MB with one, GB and above with two; trailing zeros are dropped.
std::string byteCountText(std::int64_t bytes);

} // namespace parlane::platform
