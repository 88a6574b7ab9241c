/*
 * Copies the POSIX `environ` array into a map of names to values.
 */
#include "platform/base/Environment.h"

#include <unistd.h>

namespace parlane::platform {

Environment processEnvironment()
{
    Environment out;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text(*entry);
        // An entry without '=' maps to an empty value. emplace keeps the first of any duplicate
        // names.
        auto equals = text.find('=');
        if (equals == std::string::npos)
            out.emplace(text, std::string());
        else
            out.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return out;
}

const std::string* nonEmptyValue(const Environment& environment, const char* name)
{
    const auto found = environment.find(name);
    // The pointer points into `environment` and stays valid only while that map keeps the entry.
    return found != environment.end() && !found->second.empty() ? &found->second : nullptr;
}

} // namespace parlane::platform
