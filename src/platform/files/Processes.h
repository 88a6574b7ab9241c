#pragma once
// What /proc tells of a process without reading its own files: a file of /proc read whole, a process's stat, and the
// line of processes it was started on.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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

// The fields after the name in parentheses, which may itself hold spaces and parentheses.
std::optional<ProcessStat> parseStat(std::string_view stat);
std::optional<ProcessStat> statOf(pid_t pid);

// The kernel's flag of a process that is exiting (PF_EXITING): its files may already be closed while it still runs.
inline constexpr unsigned long kExiting = 0x4;

// A process and its stat, as one of a family or of a line.
struct Member {
    pid_t pid;
    ProcessStat stat;
};

// The processes on whose line the program was started: its parent, that one's, and so on to the first; none where one
// of them could not be read (it ended: the program has another parent by now).
std::optional<std::vector<Member>> lineOf(const ProcessStat& program);

} // namespace parlane::platform
