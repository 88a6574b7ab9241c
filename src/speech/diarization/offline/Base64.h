#pragma once
// Standard Base64 (padded), reading past any character outside the alphabet.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace murmurik {

// Nothing when what remains is not whole padded groups of four, or padding stands
// anywhere but at the end.
std::optional<std::vector<std::uint8_t>> decodeBase64IgnoringUnknown(std::string_view text);

} // namespace murmurik
