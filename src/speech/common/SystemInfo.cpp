/*
 * Reads host facts fresh on every call from uname, sysconf and text files under /proc and /sys,
 * with no caching. Files are read whole and scanned line by line. An unreadable file acts as an
 * empty one, so the lookup yields nothing and the caller falls back. summary joins the kernel
 * release, machine, chip, processor counts and physical memory into one line. The resident-memory
 * queries turn kB fields of the process's status file into bytes.
 */
#include "speech/common/SystemInfo.h"

#include "platform/files/FileOps.h"

#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

#include <fmt/format.h>

namespace murmurik {
namespace {

// The lines of a file of the system's; none when it cannot be read.
std::istringstream linesOf(const char* path)
{
    return std::istringstream(parlane::platform::readFile(path).value_or(""));
}

std::string trim(std::string text)
{
    // Leading spaces and tabs are dropped; trailing ones are dropped along with CR and LF. Text
    // made only of these becomes empty.
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, last - first + 1);
}

// The value after "key :" on the first line of /proc/cpuinfo naming the key.
std::optional<std::string> cpuInfoField(const std::string& key)
{
    auto in = linesOf("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // The key is trimmed before comparing, so a line such as "model name\t: X" matches "model
        // name".
        if (trim(line.substr(0, colon)) == key)
            return trim(line.substr(colon + 1));
    }
    return std::nullopt;
}

// A field of /proc/self/status given in kB.
std::optional<std::uint64_t> statusKilobytes(const std::string& key)
{
    auto in = linesOf("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // Requiring the colon right after the key keeps the key from matching a longer field name
        // that starts with it.
        if (!line.starts_with(key + ":"))
            continue;
        try {
            // stoull skips the leading blanks and stops at " kB", so "VmRSS:   1500 kB" gives 1500
            // × 1024 = 1536000. A field with no digits throws and yields nothing.
            return std::stoull(line.substr(key.size() + 1)) * 1024;
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

std::string SystemInfo::chip()
{
    if (auto model = cpuInfoField("model name"))
        return *model;
    // The firmware's string ends in a NUL.
    if (const auto board = parlane::platform::readFile("/sys/firmware/devicetree/base/model"); board && !board->empty())
        return board->substr(0, board->find('\0'));
    return "UnknownChip";
}

std::string SystemInfo::memoryText(std::uint64_t bytes)
{
    static constexpr const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Divides by 1024 until the value is below 1024 or the unit is TB. For example, 17179869184
    // bytes becomes 16 after three steps, with unit GB.
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    // Below 1024 the exact count is printed, with no decimals.
    if (unit == 0)
        return fmt::format("{} bytes", bytes);
    // Formats with two decimals, then drops trailing zeros and a bare point: "16.00" gives "16"
    // and "15.50" gives "15.5".
    std::string text = fmt::format("{:.2f}", value);
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text + " " + units[unit];
}

std::string SystemInfo::summary()
{
    utsname names{};
    std::string release = "unknown";
    std::string machine = "unknown";
    if (uname(&names) == 0) {
        release = names.release;
        machine = names.machine;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // A failed sysconf returns -1, which leaves memory at 0 and shows as "0 bytes"; failed core
    // counts print as -1.
    const std::uint64_t memory =
        pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
    return fmt::format("Linux {}, arch={}, chip={}, cores={}/{}, mem={}, rosetta=false", release, machine, chip(),
                       online, configured, memoryText(memory));
}

std::optional<std::uint64_t> SystemInfo::residentMemoryBytes()
{
    return statusKilobytes("VmRSS");
}

std::optional<std::uint64_t> SystemInfo::peakResidentMemoryBytes()
{
    return statusKilobytes("VmHWM");
}

} // namespace murmurik
