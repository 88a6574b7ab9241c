#pragma once
// Property-list files through libplist: XML or binary in, XML out.

#include "platform/defaults/DefaultsValue.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace parlane::platform {

// The dictionary at the root of a property list in XML or binary form; nothing when it is not one.
std::optional<DefaultsDictionary> parsePropertyList(std::string_view bytes);
// The XML form of a dictionary.
std::string serializePropertyList(const DefaultsDictionary& dictionary);
// Reads a property-list file; nothing when it is missing or not a dictionary.
std::optional<DefaultsDictionary> readPropertyListFile(const std::filesystem::path& file);

} // namespace parlane::platform
