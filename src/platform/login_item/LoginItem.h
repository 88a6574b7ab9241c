#pragma once
// Starting the application at login through an XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/<application id>.desktop" (XDG_CONFIG_HOME defaults to ~/.config). The file is the
// only state: the item is enabled while our file is there, a regular file, and not marked "Hidden=true".

#include <filesystem>
#include <string>

namespace parlane::platform {

class LoginItem {
public:
    explicit LoginItem(std::string applicationId);

    // Where the entry lives, from the environment at the time of the call.
    std::filesystem::path entryFile() const;
    bool isEnabled() const;

    // Writes the entry atomically, starting the running executable. Throws std::filesystem::filesystem_error
    // (or std::system_error when the executable's path can't be known or written into an entry).
    void registerItem() const;
    // Removes the entry; no entry there is no error. Throws std::filesystem::filesystem_error.
    void unregisterItem() const;

    // The Exec value that starts `executable`, quoted and escaped as the Desktop Entry rules ask.
    static std::string execValue(const std::filesystem::path& executable);

private:
    std::string applicationId_;
};

} // namespace parlane::platform
