#include "platform/login_item/LoginItem.h"

#include "platform/files/FileOps.h"

#include <cstdlib>
#include <sstream>
#include <system_error>

namespace parlane::platform {

namespace fs = std::filesystem;

namespace {

fs::path configHome()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return xdg;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".config";
}

bool hiddenEntry(const std::string& text)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line == "Hidden=true")
            return true;
    }
    return false;
}

} // namespace

LoginItem::LoginItem(std::string applicationId) : applicationId_(std::move(applicationId))
{
}

fs::path LoginItem::entryFile() const
{
    return configHome() / "autostart" / (applicationId_ + ".desktop");
}

bool LoginItem::isEnabled() const
{
    const fs::path file = entryFile();
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(file, error)))
        return false;
    const auto text = readFile(file);
    return text && !hiddenEntry(*text);
}

std::string LoginItem::execValue(const fs::path& executable)
{
    const std::string path = executable.string();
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
    for (char c : argument) {
        if (c == '\\')
            value += '\\';
        value += c;
    }
    return value;
}

void LoginItem::registerItem() const
{
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        throw fs::filesystem_error("cannot find the running executable", "/proc/self/exe", error);
    const fs::path file = entryFile();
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
    if (error && error != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("cannot remove the login item", file, error);
}

} // namespace parlane::platform
