#pragma once
// The one-line standard-output prints some components make: "[TypeName] text".

#include <string_view>

namespace parlane::platform {

// Writes "[typeName] text" and a line feed to standard output (and to any LogCapture).
void printTaggedLine(std::string_view typeName, std::string_view text);
// Writes a line already carrying its "[TypeName]" tag.
void printLine(std::string_view line);

} // namespace parlane::platform
