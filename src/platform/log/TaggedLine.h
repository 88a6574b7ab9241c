#pragma once
// The one-line reports some components make, "[TypeName] text": they go to the log (an info record of category
// TypeName, so the file has them and the terminal only at PARLANE_LOG_LEVEL=info), and to any LogCapture as lines.
// Only what a script reads goes to standard output.

#include <string_view>

namespace parlane::platform {

// Logs "[typeName] text".
void printTaggedLine(std::string_view typeName, std::string_view text);
// Logs a line already carrying its "[TypeName]" tag.
void printLine(std::string_view line);
// Writes `line` and a line feed to standard output, for the scripts that read it.
void printStandardOutputLine(std::string_view line);

} // namespace parlane::platform
