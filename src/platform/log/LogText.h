#pragma once
// How a text from outside (a window's property, a file's name, an address another program wrote) is written into a
// log line: nothing in it reaches a terminal as a control, and no one value fills the log.

#include <cstddef>
#include <string>
#include <string_view>

namespace parlane::platform {

// The most of a message a log line holds, in bytes as written.
inline constexpr std::size_t kLogMessageBound = 8 * 1024;

// `text` as a log line shows it: valid UTF-8 as it is but for control characters, which are escaped ("\n", "\t",
// "\x1b", "\u009b" for one of the C1 range, "\x7f"), and bytes that are no UTF-8, escaped as "\xff". Past `bound`
// bytes of that, it is cut at a whole character and ends " … (cut: <n> bytes in all)", n being the size of `text`.
std::string logText(std::string_view text, std::size_t bound = kLogMessageBound);

} // namespace parlane::platform
