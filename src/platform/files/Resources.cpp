/*
 * Finds the root of the read-only resources. A non-empty PARLANE_RESOURCE_DIR wins outright;
 * otherwise the root is a folder beside the running program, chosen by whether a "resources"
 * folder sits next to it (a build folder) or not (an installed layout).
 */
#include "platform/files/Resources.h"

namespace parlane::platform {

namespace fs = std::filesystem;

Resources Resources::fromEnvironment(const Environment& environment)
{
    std::error_code ec;
    // /proc/self/exe links to the running program. When it cannot be read, the program directory
    // is empty, and besideProgram then looks relative to the working folder.
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    return fromEnvironment(environment, ec ? fs::path() : program.parent_path());
}

Resources Resources::fromEnvironment(const Environment& environment, const fs::path& programDirectory)
{
    if (const auto found = environment.find("PARLANE_RESOURCE_DIR");
        found != environment.end() && !found->second.empty())
        return {found->second};
    return besideProgram(programDirectory);
}

Resources Resources::besideProgram(const fs::path& programDirectory)
{
    if (runsFromBuildFolder(programDirectory))
        return {programDirectory / "resources"};
    // Not "share/parlane": under ~/.local that is the user's Library folder.
    return {(programDirectory / ".." / "share" / "quorvale.Parlane").lexically_normal()};
}

bool runsFromBuildFolder(const fs::path& programDirectory)
{
    std::error_code ec;
    return fs::is_directory(programDirectory / "resources", ec);
}

} // namespace parlane::platform
