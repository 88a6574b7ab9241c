#pragma once
// What the roads to a window's family (WindowInspector.h) share: the kernel's lists of children, every process's
// parent, the program's own cgroup and its process group and session, and the limits a family is read within.

#include "platform/files/Processes.h"
#include "platform/workspace/WindowInspector.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace parlane::platform::roads {

struct DirectoryClose {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// The pids of every process now, as /proc lists them; none past `deadline`.
std::optional<std::vector<pid_t>> everyProcessId(std::chrono::steady_clock::time_point deadline);

// Every listed process with its parent: the whole machine read. One that ended meanwhile has no parent to give; the
// family read again after the look tells.
std::optional<std::vector<Member>> everyProcess(const std::vector<pid_t>& pids,
                                                std::chrono::steady_clock::time_point deadline);

// Appends to `into` the pids in a kernel's list of them ("12 345 ", "12\n345\n"); false where it is not such a list.
bool parsePids(std::string_view list, std::vector<pid_t>& into);

inline bool has(const std::vector<Member>& family, pid_t pid)
{
    return std::ranges::any_of(family, [pid](const Member& member) { return member.pid == pid; });
}

// Adds `process` to `family`; false once the family is larger than kDescendantLimit.
inline bool add(std::vector<Member>& family, const Member& process)
{
    if (family.size() > std::size_t(kDescendantLimit))
        return false;
    family.push_back(process);
    return true;
}

// Whether `process`, found beside the program rather than below it, may belong to the program's own life: started no
// earlier than the program (the terminal it was started from, and a sandbox's wrapper, are older) and not one of the
// processes on whose line it was started.
inline bool ofItsLife(const Member& process, const ProcessStat& program, const std::vector<Member>& line)
{
    return process.stat.started >= program.started && !has(line, process.pid);
}

// A family read from the kernel's lists: whole, not read in full, or given up as costlier than every process's stat.
// Each thread has its own list of the children it started, so the lists cost a read per thread of the family, where
// the stats cost a read per process of the machine.
enum class Listed { whole, unread, costlier };

long threadsOf(std::span<const Member> processes);

// Whether reading the lists of `threads` threads costs more than every process's stat; where the machine must be
// counted for it, its pids are left in `machine`. None where they could not be listed by `deadline`.
std::optional<bool> costlier(long threads, std::chrono::steady_clock::time_point deadline,
                             std::optional<std::vector<pid_t>>& machine);

// The most a list of children is read to: a hundred thousand pids or so.
inline constexpr std::size_t kListBytes = 1 << 20;

// Calls `child` with each pid in the lists of children of every thread of process `parent` (or of its first thread
// only: `firstThread`); unread where a list could not be read whole by `deadline`, or `child` said so. `buffer` holds a
// list; it grows to a list's size.
template <typename Child>
Listed forEachListedChild(pid_t parent, std::chrono::steady_clock::time_point deadline, std::vector<char>& buffer,
                          Child&& child, bool firstThread = false)
{
    char tasks[32];
    std::snprintf(tasks, sizeof tasks, "/proc/%d/task", int(parent));
    const std::unique_ptr<DIR, DirectoryClose> directory(firstThread ? nullptr : ::opendir(tasks));
    if (!firstThread && !directory) {
        // One that has ended has no children of its own any more.
        return errno == ENOENT || errno == ESRCH ? Listed::whole : Listed::unread;
    }
    std::vector<pid_t> children;
    char first[16];
    std::snprintf(first, sizeof first, "%d", int(parent));
    for (bool firstRead = false;;) {
        const char* task = first;
        if (firstThread) {
            if (std::exchange(firstRead, true))
                break;
        } else {
            const dirent* entry = ::readdir(directory.get());
            if (!entry)
                break;
            task = entry->d_name;
        }
        if (task[0] < '1' || task[0] > '9')
            continue;
        if (std::chrono::steady_clock::now() > deadline)
            return Listed::unread;
        char file[sizeof tasks + sizeof(dirent::d_name) + 16];
        std::snprintf(file, sizeof file, "%s/%s/children", tasks, task);
        std::optional<std::size_t> length;
        // Each child's pid takes at most 8 bytes: init's list may hold thousands.
        while (!(length = readProcFile(file, buffer)) && errno == E2BIG && buffer.size() < kListBytes)
            buffer.resize(std::min(buffer.size() * 4, kListBytes));
        if (!length) {
            // A thread that ended between the listing and the read started nothing that is still its child.
            if (errno == ENOENT || errno == ESRCH)
                continue;
            return Listed::unread;
        }
        children.clear();
        if (!parsePids(std::string_view(buffer.data(), *length), children))
            return Listed::unread;
        for (const pid_t each : children)
            if (!child(each))
                return Listed::unread;
    }
    return Listed::whole;
}

// Adds to `family` what its members from `from` on started and theirs, from the kernel's lists. `cheaper`: gives up as
// soon as the family's threads known so far outnumber the machine's processes, whose pids are then left in `machine`.
Listed addListedDescendants(std::vector<Member>& family, std::size_t from,
                            std::chrono::steady_clock::time_point deadline, bool cheaper,
                            std::optional<std::vector<pid_t>>& machine);

// Adds to `family` what its members from `from` on started and theirs, from every process's parent in `all`; false
// past kDescendantLimit.
bool addDescendants(std::vector<Member>& family, std::size_t from, const std::vector<Member>& all);

// Whether a process holds a pseudo-terminal's master side, and whether its files were closed to us.
struct Held {
    std::optional<bool> master;
    bool closedToUs = false;
};
Held holdsMaster(pid_t pid, std::chrono::steady_clock::time_point deadline);

// The machine's cgroups, read once.
const CgroupTree& theMachinesCgroups();

// The cgroup a desktop made for a program, which the program's process is in, as a folder of `cgroups`; none where it
// runs in a shared one (a login session's session-<n>.scope, the user's manager's, a system service's) or where there
// is no unified hierarchy. A program started from another's process (a terminal's shell) is in that program's.
std::optional<std::filesystem::path> ownCgroupOf(pid_t pid, const CgroupTree& cgroups);

// The processes of cgroup `folder` and of those below it, in order of their pids; none where they could not be read in
// full by `deadline`, or where there are more folders below it than a family may have processes or more processes
// than kCgroupLimit.
inline constexpr std::size_t kCgroupLimit = 4096;
std::optional<std::vector<Member>> cgroupMembers(const std::filesystem::path& folder,
                                                 std::chrono::steady_clock::time_point deadline);

// Adds to `roots` (the program first) the members (in order of their pids) of the program's own cgroup that belong to
// its life and that no older member started: the terminal a program was started from shares the program's cgroup, and
// so do the shells it opens later. A member started by the first process of the program's pid namespace counts (a
// sandbox's, which takes the orphans there). None where the cgroup was not made for the program. False where that
// could not be told by `deadline`, and past kDescendantLimit.
bool addOwnCgroupRoots(std::vector<Member>& roots, const std::vector<Member>& members, const ProcessStat& program,
                       const std::vector<Member>& line, std::chrono::steady_clock::time_point deadline);

// The program's process group and session where they are its own: it or a process of its family leads them (not a
// login shell or the desktop).
struct Kin {
    std::optional<pid_t> group;
    std::optional<pid_t> session;

    Kin(const std::vector<Member>& family, const ProcessStat& program)
    {
        if (has(family, program.group))
            group = program.group;
        if (has(family, program.session))
            session = program.session;
    }
    explicit operator bool() const { return group || session; }
    bool of(const ProcessStat& process) const
    {
        return (group && process.group == *group) || (session && process.session == *session);
    }
    // Whether process `pid` may be of them, asked of the kernel without reading its files: a process that cannot be
    // asked may be.
    bool mayBe(pid_t pid) const
    {
        const auto same = [](pid_t answer, pid_t own) { return answer == own || (answer < 0 && errno != ESRCH); };
        return (group && same(::getpgid(pid), *group)) || (session && same(::getsid(pid), *session));
    }
};

// Adds to `family` the processes of the program's own group and session (`kin`) that belong to its life, and what
// they started, from the kernel's lists of children of the program's ancestors (`line`): a process that leaves its
// parent goes to the nearest subreaper or to init, which are among them, and the rest of a group or session is
// started by its members.
Listed addListedKin(std::vector<Member>& family, const Kin& kin, const ProcessStat& program,
                    const std::vector<Member>& line, std::chrono::steady_clock::time_point deadline, bool cheaper,
                    std::optional<std::vector<pid_t>>& machine);

// The same from every process's parent in `all`; false past kDescendantLimit.
bool addKin(std::vector<Member>& family, const Kin& kin, const ProcessStat& program, const std::vector<Member>& line,
            const std::vector<Member>& all);

} // namespace parlane::platform::roads
