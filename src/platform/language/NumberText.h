#pragma once

#include <cstdint>
#include <string>

namespace parlane::platform {

// An integer as the user's locale writes it, with its grouping separators ("100,009" in English).
std::string integerText(std::int64_t value);

} // namespace parlane::platform
