#pragma once
// The user's own folders outside the Library folder (Library.h): home, configuration, the desktop's data folders
// and the session's runtime folder, with the addresses of the session's buses. Read once from the environment by the program's entry and handed down, as the Library folder is.

#include "platform/base/Environment.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace parlane::platform {

struct UserFolders {
    // $HOME, else the home folder the password database gives, else "/".
    std::filesystem::path home;
    // $XDG_CONFIG_HOME when it is an absolute path, else ".config" in `home`.
    std::filesystem::path configuration;
    // $XDG_RUNTIME_DIR as it is given (whoever uses it checks it); none when unset or empty.
    std::optional<std::filesystem::path> runtime;
    // The data folders, most important first: $XDG_DATA_HOME (else ".local/share" in `home`), then each folder of
    // $XDG_DATA_DIRS (else /usr/local/share and /usr/share); relative ones are left out.
    std::vector<std::filesystem::path> data = {};
    // $AT_SPI_BUS_ADDRESS: an accessibility bus named outright; empty: the root window tells where a running one is.
    std::string accessibilityBus = {};

    static UserFolders fromEnvironment(const Environment& environment);

    friend bool operator==(const UserFolders&, const UserFolders&) = default;
};

} // namespace parlane::platform
