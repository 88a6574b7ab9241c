#pragma once
// The process environment as a map of names to values.

#include <map>
#include <string>

namespace parlane::platform {

using Environment = std::map<std::string, std::string>;

// A snapshot of this process's environment.
Environment processEnvironment();

// The value of `name` in `environment`; none when it is unset or empty.
const std::string* nonEmptyValue(const Environment& environment, const char* name);

} // namespace parlane::platform
