#pragma once
// The one-line standard-output prints some components make: "[TypeName] text".

#include <string_view>

namespace parlane::platform {

// Writes "[typeName] text" and a line feed to standard output (and to any LogCapture).
void printTaggedLine(std::string_view typeName, std::string_view text);

} // namespace parlane::platform
