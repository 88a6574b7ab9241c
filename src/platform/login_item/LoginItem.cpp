/*
 * Manages an autostart desktop entry, a ".desktop" file named after the application id in the
 * configuration folder's autostart directory. isEnabled reads the file back and treats a
 * "Hidden=true" line as disabled; registerItem writes the entry with its Exec line, and
 * unregisterItem deletes it. When the running program sits in a build folder, registerItem looks
 * for an installed copy through PATH, the configured bin directory and ~/.local/bin, and registers
 * the first one it finds.
 */
#include "platform/login_item/LoginItem.h"

#include "platform/files/FileOps.h"
#include "platform/files/Resources.h"

#include <cstdlib>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace parlane::platform {

namespace fs = std::filesystem;

namespace {

bool installedCopy(const fs::path& candidate)
{
    std::error_code error;
    if (!candidate.is_absolute() || !fs::is_regular_file(candidate, error) || ::access(candidate.c_str(), X_OK) != 0)
        return false;
    // The folder it runs from, as it will find its resources there: a link's target.
    const fs::path folder = fs::canonical(candidate, error).parent_path();
    return !error && !runsFromBuildFolder(folder) && fs::is_directory(Resources::besideProgram(folder).root, error);
}

bool hiddenEntry(const std::string& text)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Trailing CR, spaces and tabs are dropped, so "Hidden=true \r" counts. Leading spaces or
        // spellings such as "Hidden = true" do not count.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line == "Hidden=true")
            return true;
    }
    return false;
}

} // namespace

LoginItem::LoginItem(std::string applicationId, UserFolders folders)
    : applicationId_(std::move(applicationId)), folders_(std::move(folders))
{
}

fs::path LoginItem::entryFile() const
{
    return folders_.configuration / "autostart" / (applicationId_ + ".desktop");
}

bool LoginItem::isEnabled() const
{
    const fs::path file = entryFile();
    std::error_code error;
    // symlink_status does not follow links, so a link at the entry's path counts as not enabled.
    if (!fs::is_regular_file(fs::symlink_status(file, error)))
        return false;
    const auto text = readFile(file);
    return text && !hiddenEntry(*text);
}

std::string LoginItem::execValue(const fs::path& executable)
{
    const std::string path = executable.string();
    // A line break would end the Exec line and begin a new key in the entry.
    if (path.find_first_of("\n\r") != std::string::npos)
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "the executable's path holds a line break");
    static constexpr std::string_view reserved = " \t\"'\\><~|&;$*?#()`";
    const bool quoted = path.find_first_of(reserved) != std::string::npos;
    std::string argument;
    if (quoted)
        argument += '"';
    for (char c : path) {
        if (c == '%')
            argument += '%';
        else if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\'))
            argument += '\\';
        argument += c;
    }
    if (quoted)
        argument += '"';
    // The Exec value is also a string of the entry file, whose own escaping doubles every backslash.
    std::string value;
    // For example, "/a b/c\d" gets one escaping backslash in the argument (two in all) and four
    // once this loop doubles them.
    for (char c : argument) {
        if (c == '\\')
            value += '\\';
        value += c;
    }
    return value;
}

const char* const LoginItem::kConfiguredBinDirectory = PARLANE_INSTALL_BINDIR;

fs::path LoginItem::programToStart(const fs::path& running, const std::vector<fs::path>& candidates)
{
    // A program that does not run from a build folder registers itself as it is.
    if (!runsFromBuildFolder(running.parent_path()))
        return running;
    for (const fs::path& candidate : candidates) {
        // Candidates are tried in order and the first installed copy wins. Its path is only
        // normalized lexically, so a link keeps its own name. With no copy found, the running
        // program is registered.
        if (installedCopy(candidate))
            return candidate.lexically_normal();
    }
    return running;
}

std::vector<fs::path> LoginItem::installedCandidates(const fs::path& program, const fs::path& home,
                                                     const fs::path& configuredBinDirectory)
{
    std::vector<fs::path> folders;
    // PATH folders come first, in their order, then the configured bin directory, then
    // ~/.local/bin. Empty and relative entries are skipped, and duplicates stay.
    if (const char* path = std::getenv("PATH")) {
        std::istringstream entries(path);
        for (std::string entry; std::getline(entries, entry, ':');) {
            // A relative entry names a different folder in every session.
            if (fs::path(entry).is_absolute())
                folders.emplace_back(entry);
        }
    }
    folders.push_back(configuredBinDirectory);
    folders.push_back(home / ".local" / "bin");
    std::vector<fs::path> candidates;
    for (const fs::path& folder : folders)
        candidates.push_back(folder / program);
    return candidates;
}

void LoginItem::registerItem() const
{
    std::error_code error;
    // /proc/self/exe is the kernel's link to the running binary; if it cannot be read, registering
    // throws.
    const fs::path running = fs::read_symlink("/proc/self/exe", error);
    if (error)
        throw fs::filesystem_error("cannot find the running executable", "/proc/self/exe", error);
    // Each candidate joins a folder with the running file's name, e.g. PATH entry /usr/bin gives
    // /usr/bin/parlane when the binary is named parlane.
    const fs::path executable = programToStart(running, installedCandidates(running.filename(), folders_.home));
    const fs::path file = entryFile();
    // The throwing overload is used, so an autostart folder that cannot be made stops the
    // registration.
    fs::create_directories(file.parent_path());
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Parlane\n"
                              "Exec=" +
        execValue(executable) +
        "\n"
        "X-GNOME-Autostart-enabled=true\n";
    writeFileAtomically(file, entry);
}

void LoginItem::unregisterItem() const
{
    const fs::path file = entryFile();
    std::error_code error;
    fs::remove(file, error);
    // A missing entry already means unregistered, so removing twice does not throw; any other
    // error does.
    if (error && error != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("cannot remove the login item", file, error);
}

} // namespace parlane::platform
