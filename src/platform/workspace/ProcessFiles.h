#pragma once
// What /proc tells of a process, read the short way a look at many processes needs (WindowInspector.h).

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace parlane::platform {

// Reads a file of /proc whole into `buffer`: how many bytes it holds; none where it cannot be read or holds more than
// the buffer (errno then tells, E2BIG for more). A short open, read and close: a look reads thousands of them.
std::optional<std::size_t> readProcFile(const char* file, std::span<char> buffer);

// What /proc/<pid>/stat tells of a process; readable even where its files are closed to us.
struct ProcessStat {
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0; // its process group
    pid_t session = 0;
    long long terminal = 0;         // its controlling terminal's device (tty_nr), 0 for none
    unsigned long flags = 0;        // the kernel's PF_ flags
    long threads = 1;
    unsigned long long started = 0; // clock ticks after boot
};

// The fields of a /proc/<pid>/stat text; none where it is not one.
std::optional<ProcessStat> parseStat(std::string_view stat);

// Process `pid`'s; none where it has ended or cannot be read.
std::optional<ProcessStat> statOf(pid_t pid);

// The kernel's flag of a process that is exiting (PF_EXITING): its files may already be closed while it still runs.
inline constexpr unsigned long kExiting = 0x4;

} // namespace parlane::platform
