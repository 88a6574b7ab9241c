#pragma once
// Text read from a file and shown to the user (a notice's details, a name in a message): a damaged or hostile file
// may hold megabytes, which a label would lay out on the main thread. What is shown is bounded.

#include <cstddef>
#include <string>
#include <string_view>

namespace parlane::platform {

// A few KiB: more than any message of ours, and laid out at once.
inline constexpr std::size_t kShownTextBytes = 4096;

// `text` as it is when it fits in `limit` bytes; else as much of it as fits with "…" after it, cut between
// characters (a UTF-8 sequence is never split).
std::string boundedText(std::string_view text, std::size_t limit = kShownTextBytes);

} // namespace parlane::platform
