/*
 * Picks the Library root from the environment; the first non-empty choice wins, and the home
 * folder from UserFolders comes last.
 */
#include "platform/files/Library.h"

#include "platform/files/UserFolders.h"

namespace parlane::platform {

Library Library::fromEnvironment(const Environment& environment)
{
    if (const auto* dir = nonEmptyValue(environment, "PARLANE_LIBRARY_DIR"))
        return {*dir};
    if (const auto* data = nonEmptyValue(environment, "XDG_DATA_HOME"))
        return {std::filesystem::path(*data) / "parlane"};
    // Reached only when both variables are unset or empty.
    return {UserFolders::fromEnvironment(environment).home / ".local" / "share" / "parlane"};
}

} // namespace parlane::platform
