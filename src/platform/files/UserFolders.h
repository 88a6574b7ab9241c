#pragma once
// The user's own folders outside the Library folder (Library.h): home, configuration and the session's runtime
// folder. Read once from the environment by the program's entry and handed down, as the Library folder is.

#include "platform/base/Environment.h"

#include <filesystem>
#include <optional>

namespace parlane::platform {

struct UserFolders {
    // $HOME, else the home folder the password database gives, else "/".
    std::filesystem::path home;
    // $XDG_CONFIG_HOME when it is an absolute path, else ".config" in `home`.
    std::filesystem::path configuration;
    // $XDG_RUNTIME_DIR as it is given (whoever uses it checks it); none when unset or empty.
    std::optional<std::filesystem::path> runtime;

    static UserFolders fromEnvironment(const Environment& environment);

    friend bool operator==(const UserFolders&, const UserFolders&) = default;
};

} // namespace parlane::platform
