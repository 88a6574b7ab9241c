#include "platform/files/Library.h"

#include "platform/files/Folders.h"

namespace parlane::platform {

namespace {

const std::string* nonEmpty(const Environment& environment, const char* name)
{
    const auto found = environment.find(name);
    return found != environment.end() && !found->second.empty() ? &found->second : nullptr;
}

} // namespace

Library Library::fromEnvironment(const Environment& environment)
{
    if (const auto* dir = nonEmpty(environment, "PARLANE_LIBRARY_DIR"))
        return {*dir};
    if (const auto* data = nonEmpty(environment, "XDG_DATA_HOME"))
        return {std::filesystem::path(*data) / "parlane"};
    const auto* home = nonEmpty(environment, "HOME");
    return {(home ? std::filesystem::path(*home) : homeDirectory()) / ".local" / "share" / "parlane"};
}

} // namespace parlane::platform
