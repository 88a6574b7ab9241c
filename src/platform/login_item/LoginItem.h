#pragma once
// Starting the application at login through an XDG autostart entry, "autostart/<application id>.desktop" in the
// user's configuration folder. The file is the only state: the item is enabled while our file is there, a regular
// file, and not marked "Hidden=true".

#include "platform/files/UserFolders.h"

#include <filesystem>
#include <string>
#include <vector>

namespace parlane::platform {

class LoginItem {
public:
    // In the configuration folder of `folders`; an installed copy is looked for in its home folder too.
    LoginItem(std::string applicationId, UserFolders folders);

    // Where the entry lives.
    std::filesystem::path entryFile() const;
    bool isEnabled() const;

    // Writes the entry atomically, starting programToStart() of the running executable. Throws
    // std::filesystem::filesystem_error (or std::system_error when the executable's path can't be known or written
    // into an entry).
    void registerItem() const;
    // Removes the entry; no entry there is no error. Throws std::filesystem::filesystem_error.
    void unregisterItem() const;

    // The Exec value that starts `executable`, quoted and escaped as the Desktop Entry rules ask.
    static std::string execValue(const std::filesystem::path& executable);

    // The program an entry starts. A program run from a build folder stops working when that folder goes, so for
    // one the first installed copy among `candidates` is taken (an executable file with its installed resources,
    // "../share/quorvale.Parlane", beside it), else `running` itself; an installed `running` is kept as it is.
    static std::filesystem::path programToStart(const std::filesystem::path& running,
                                                const std::vector<std::filesystem::path>& candidates);
    // Where an installed copy named `program` may be, in order: each absolute folder of $PATH (the copy the user
    // starts by name), `configuredBinDirectory` (where this build installs), then ".local/bin" in `home` (which a
    // login session's $PATH may lack).
    static std::vector<std::filesystem::path> installedCandidates(
        const std::filesystem::path& program, const std::filesystem::path& home,
        const std::filesystem::path& configuredBinDirectory = kConfiguredBinDirectory);

    // The binary folder of the install prefix this build was configured with.
    static const char* const kConfiguredBinDirectory;

private:
    std::string applicationId_;
    UserFolders folders_;
};

} // namespace parlane::platform
