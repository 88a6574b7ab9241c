/*
 * Reads /proc files into caller buffers and walks a process's ancestry. readProcFile fills a fixed
 * buffer, parseStat splits a stat line after the name into fields 3 to 22, and statOf joins the
 * two for one pid. lineOf follows parent pids upward and compares start times, so a reused pid
 * ends the walk.
 */
#include "platform/files/Processes.h"

#include "platform/files/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

namespace parlane::platform {

std::optional<std::size_t> readProcFile(const char* file, std::span<char> buffer)
{
    const FileDescriptor opened(::open(file, O_RDONLY | O_CLOEXEC));
    if (!opened)
        return std::nullopt;
    std::size_t total = 0;
    for (;;) {
        // Checked before each read, so a file that fills the buffer exactly is refused as too
        // large, since telling it from a longer one would take another read.
        if (total == buffer.size()) {
            errno = E2BIG;
            return std::nullopt;
        }
        const ssize_t count = ::read(opened.get(), buffer.data() + total, buffer.size() - total);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return total;
        total += std::size_t(count);
    }
}

std::optional<ProcessStat> parseStat(std::string_view stat)
{
    // The last ')' is taken because the name may hold ')' itself: "12 (a) b) S 1 ..." gives rest
    // "S 1 ...", with named + 2 skipping the ')' and the space.
    const auto named = stat.rfind(')');
    if (named == std::string_view::npos || named + 2 >= stat.size())
        return std::nullopt;
    std::string_view rest = stat.substr(named + 2);
    ProcessStat parsed;
    const auto number = [](std::string_view text, auto& value) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && end == text.data() + text.size();
    };
    for (int field = 3; field <= 22; ++field) {
        if (rest.empty())
            return std::nullopt;
        const std::string_view value = rest.substr(0, rest.find(' '));
        // The min keeps the last field, which has no space after it, from removing past the end.
        rest.remove_prefix(std::min(rest.size(), value.size() + 1));
        bool read = true;
        switch (field) {
        case 3:
            read = value.size() == 1;
            parsed.state = read ? value[0] : '?';
            break;
        case 4: read = number(value, parsed.parent); break;
        case 5: read = number(value, parsed.group); break;
        case 6: read = number(value, parsed.session); break;
        case 7: read = number(value, parsed.terminal); break;
        case 9: read = number(value, parsed.flags); break;
        case 20: read = number(value, parsed.threads); break;
        case 22: read = number(value, parsed.started); break;
        default: break;
        }
        if (!read)
            return std::nullopt;
    }
    return parsed;
}

std::optional<ProcessStat> statOf(pid_t pid)
{
    char file[32];
    std::snprintf(file, sizeof file, "/proc/%d/stat", int(pid));
    char stat[1024];
    const auto length = readProcFile(file, stat);
    return length ? parseStat(std::string_view(stat, *length)) : std::nullopt;
}

std::optional<std::vector<Member>> lineOf(const ProcessStat& program)
{
    constexpr std::size_t kLongestLine = 256;
    std::vector<Member> line;
    // Holds the start time of the member just read, beginning with the program's own; each parent
    // must have started no later than it.
    unsigned long long before = program.started;
    // The walk ends at parent 0, given for the first process; kLongestLine bounds it should the
    // parents ever form a loop.
    for (pid_t parent = program.parent; parent > 0;) {
        const auto stat = statOf(parent);
        // A pid taken by a newer process: the parent has ended.
        if (!stat || stat->started > before || line.size() >= kLongestLine)
            return std::nullopt;
        line.push_back({parent, *stat});
        before = stat->started;
        parent = stat->parent;
    }
    return line;
}

} // namespace parlane::platform
