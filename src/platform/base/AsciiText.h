#pragma once
// Text of protocols and file formats (schemes, hosts, header names, locale codes, file extensions), where only
// ASCII letters change case.

#include <string>
#include <string_view>

namespace parlane::platform {

// The text with A-Z turned to a-z; every other byte (UTF-8 included) as it was.
std::string asciiLowercased(std::string text);
// Whether the texts are the same but for the case of ASCII letters.
bool asciiSameLetters(std::string_view a, std::string_view b);

} // namespace parlane::platform
