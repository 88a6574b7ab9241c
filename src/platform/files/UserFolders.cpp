/*
 * Builds the user's folders from environment variables, reading each through nonEmptyValue. Home
 * falls back on the password database; configuration and data fall back on fixed places under home
 * or the system. Relative XDG paths are dropped, except the runtime folder, which is taken as
 * given.
 */
#include "platform/files/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace parlane::platform {

namespace fs = std::filesystem;

namespace {

fs::path passwordDatabaseHome()
{
    // sysconf answers -1 when there is no fixed limit, and 16384 bytes are used then. If
    // getpwuid_r fails or finds no entry, the home is "/".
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
    const std::string* dataHome = nonEmptyValue(environment, "XDG_DATA_HOME");
    folders.data.push_back(dataHome && fs::path(*dataHome).is_absolute() ? fs::path(*dataHome)
                                                                          : folders.home / ".local/share");
    const std::string* dataFolders = nonEmptyValue(environment, "XDG_DATA_DIRS");
    // An unset or empty list gives the two default folders; a set list replaces them wholly.
    std::string_view rest = dataFolders ? std::string_view(*dataFolders) : "/usr/local/share:/usr/share";
    while (!rest.empty()) {
        // Splits on ':' without copying. For "/a::b" the pieces are "/a", "" and "b"; the empty
        // and relative pieces are not absolute and are dropped. remove_prefix takes a piece and
        // its colon, clamped so that the last piece (find gives npos) empties rest.
        const std::string_view folder = rest.substr(0, rest.find(':'));
        rest.remove_prefix(std::min(rest.size(), folder.size() + 1));
        if (fs::path(folder).is_absolute())
            folders.data.emplace_back(folder);
    }
    if (const std::string* bus = nonEmptyValue(environment, "AT_SPI_BUS_ADDRESS"))
        folders.accessibilityBus = *bus;
    return folders;
}

} // namespace parlane::platform
