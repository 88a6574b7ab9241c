#include "platform/files/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace parlane::platform {

namespace fs = std::filesystem;

namespace {

fs::path passwordDatabaseHome()
{
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

} // namespace

UserFolders UserFolders::fromEnvironment(const Environment& environment)
{
    UserFolders folders;
    const std::string* home = nonEmptyValue(environment, "HOME");
    folders.home = home ? fs::path(*home) : passwordDatabaseHome();
    // XDG's base-directory rules ignore a relative value: it would name another folder from every working folder.
    const std::string* configuration = nonEmptyValue(environment, "XDG_CONFIG_HOME");
    folders.configuration =
        configuration && fs::path(*configuration).is_absolute() ? fs::path(*configuration) : folders.home / ".config";
    if (const std::string* runtime = nonEmptyValue(environment, "XDG_RUNTIME_DIR"))
        folders.runtime = *runtime;
    return folders;
}

} // namespace parlane::platform
