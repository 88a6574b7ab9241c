#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parlane::platform {

// The display name of a locale identifier ("fr-CA" or "fr_CA") in the language of `inLocale` ("French (Canada)"
// in English), or none when the identifier names no language.
std::optional<std::string> localeDisplayName(std::string_view identifier, std::string_view inLocale = "en");

} // namespace parlane::platform
