#pragma once
// Property-list files through libplist: XML or binary in, XML out.

#include "platform/defaults/DefaultsValue.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace parlane::platform {

// The dictionary at the root of a property list in XML or binary form; nothing when it is not one.
std::optional<DefaultsDictionary> parsePropertyList(std::string_view bytes);
// The XML form of a dictionary.
std::string serializePropertyList(const DefaultsDictionary& dictionary);
// No defaults file of ours comes near this; reading a larger one would hold up the start for seconds.
inline constexpr std::int64_t kMaxPropertyListFileBytes = 8 * 1024 * 1024;

// Reads a property-list file; nothing when it is missing, larger than kMaxPropertyListFileBytes or not a
// dictionary.
std::optional<DefaultsDictionary> readPropertyListFile(const std::filesystem::path& file);

} // namespace parlane::platform
