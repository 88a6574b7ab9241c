// The family read beside the program: the members of the cgroup a desktop made for it alone.

#include "platform/workspace/FamilyRoads.h"

#include <unistd.h>

#include <string>

namespace parlane::platform {

namespace roads {

namespace {

// Whether process `pid` is the first of a pid namespace (init, or a sandbox's), which takes the orphans of the
// processes in it.
bool firstOfItsNamespace(pid_t pid)
{
    if (pid == 1)
        return true;
    char file[32];
    std::snprintf(file, sizeof file, "/proc/%d/status", int(pid));
    char text[8192];
    const auto length = readProcFile(file, text);
    if (!length)
        return false;
    const std::string_view status(text, *length);
    const auto at = status.find("\nNSpid:");
    if (at == std::string_view::npos)
        return false;
    std::string_view pids = status.substr(at + 7);
    pids = pids.substr(0, pids.find('\n'));
    const auto last = pids.find_last_not_of(" \t");
    return last != std::string_view::npos && pids[last] == '1' &&
        (last == 0 || pids[last - 1] == ' ' || pids[last - 1] == '\t');
}

// The folder of the unified cgroup hierarchy (cgroups v2); empty where it is not mounted.
const std::filesystem::path& unifiedCgroups()
{
    static const std::filesystem::path root = [] {
        for (const char* folder : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
            if (::access((std::string(folder) + "/cgroup.procs").c_str(), F_OK) == 0)
                return std::filesystem::path(folder);
        return std::filesystem::path();
    }();
    return root;
}

// Process `pid`'s folder in the unified hierarchy, from /proc/<pid>/cgroup.
std::optional<std::string> unifiedFolderOf(pid_t pid)
{
    char file[32];
    std::snprintf(file, sizeof file, "/proc/%d/cgroup", int(pid));
    char text[8192];
    const auto length = readProcFile(file, text);
    if (!length)
        return std::nullopt;
    std::string_view lines(text, *length);
    while (!lines.empty()) {
        const std::string_view line = lines.substr(0, lines.find('\n'));
        lines.remove_prefix(std::min(lines.size(), line.size() + 1));
        if (line.starts_with("0::/"))
            return std::string(line.substr(3));
    }
    return std::nullopt;
}

// Whether a cgroup's name is one a desktop gives a program of its own: systemd's app-<launcher>-<id>-<n>.scope for one
// it started, app-<launcher>-<id>@<n>.service for one it runs as a service.
bool namesOneProgram(std::string_view name)
{
    return name.starts_with("app-") && (name.ends_with(".scope") || name.ends_with(".service"));
}

// Whether a process runs a terminal's shell: it leads a session that has a controlling terminal.
bool terminalsShell(const ProcessStat& process, pid_t pid)
{
    return process.session == pid && process.terminal != 0;
}

// Whether the cgroup of `members` was made for the program (the desktop's scope for what it started: the program, or
// a launcher that started it and helpers of its own, then ended), rather than for a terminal the program was started
// from there: none of the program's line there runs a terminal's shell, and no member older than the program, off
// its line, is a terminal or runs a terminal's shell. What a terminal's other shells start and leave behind (a tmux
// server, `setsid xterm`) stays in the terminal's cgroup, newer than the program and started from no process of that
// cgroup: none of the program's. A member whose files are closed to us is told by its stat alone. None where that was
// not known by `deadline`.
std::optional<bool> madeForTheProgram(const std::vector<Member>& members, const ProcessStat& program, pid_t pid,
                                      const std::vector<Member>& line, std::chrono::steady_clock::time_point deadline)
{
    std::vector<const Member*> older;
    for (const Member& member : members) {
        if (member.pid == pid)
            continue;
        const bool itsLine = has(line, member.pid);
        if (itsLine && terminalsShell(member.stat, member.pid))
            return false;
        if (!itsLine && member.stat.started < program.started) {
            if (terminalsShell(member.stat, member.pid))
                return false;
            older.push_back(&member);
        }
    }
    // Oldest first: a terminal's cgroup was made for the terminal, which started the rest.
    std::ranges::sort(older, {}, [](const Member* each) { return each->stat.started; });
    for (const Member* member : older) {
        const Held held = holdsMaster(member->pid, deadline);
        if (held.master == true)
            return false;
        // One that ended meanwhile holds nothing.
        if (!held.master && !held.closedToUs && statOf(member->pid))
            return std::nullopt;
    }
    return true;
}

} // namespace

const CgroupTree& theMachinesCgroups()
{
    static const CgroupTree tree{unifiedCgroups(), unifiedFolderOf};
    return tree;
}

std::optional<std::filesystem::path> ownCgroupOf(pid_t pid, const CgroupTree& cgroups)
{
    if (cgroups.root.empty() || !cgroups.folderOf)
        return std::nullopt;
    const std::optional<std::string> path = cgroups.folderOf(pid);
    if (!path || !path->starts_with('/'))
        return std::nullopt;
    // The outermost such folder: a program may make cgroups of its own below it.
    for (std::size_t start = 1; start < path->size();) {
        const std::size_t end = std::min(path->find('/', start), path->size());
        if (namesOneProgram(std::string_view(*path).substr(start, end - start)))
            return cgroups.root / path->substr(1, end - 1);
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::vector<Member>> cgroupMembers(const std::filesystem::path& folder,
                                                 std::chrono::steady_clock::time_point deadline)
{
    std::vector<std::filesystem::path> folders{folder};
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator below(folder, error), end; !error && below != end;
         below.increment(error)) {
        if (below->is_directory(error))
            folders.push_back(below->path());
        if (folders.size() > std::size_t(kDescendantLimit))
            return std::nullopt;
    }
    if (error)
        return std::nullopt;
    std::vector<Member> members;
    std::vector<pid_t> listed;
    std::vector<char> list((kCgroupLimit + 1) * 8);
    for (const std::filesystem::path& each : folders) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        const auto length = readProcFile((each / "cgroup.procs").c_str(), list);
        if (!length) {
            // One removed meanwhile held no process.
            if (errno == ENOENT || errno == ENODEV)
                continue;
            return std::nullopt;
        }
        if (!parsePids(std::string_view(list.data(), *length), listed) || listed.size() > kCgroupLimit)
            return std::nullopt;
    }
    // In order of their pids, each once (a process moved between two folders read may be in both).
    std::ranges::sort(listed);
    listed.erase(std::ranges::unique(listed).begin(), listed.end());
    for (std::size_t read = 0; read < listed.size(); ++read) {
        if (read % 64 == 0 && std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        // One that ended meanwhile is no longer a member; the family read again after the look tells.
        if (const auto stat = statOf(listed[read]))
            members.push_back({listed[read], *stat});
    }
    return members;
}

bool addOwnCgroupRoots(std::vector<Member>& roots, const std::vector<Member>& members, const ProcessStat& program,
                       const std::vector<Member>& line, std::chrono::steady_clock::time_point deadline)
{
    const std::optional<bool> made = madeForTheProgram(members, program, roots.front().pid, line, deadline);
    if (!made)
        return false;
    if (!*made)
        return true;
    for (const Member& member : members) {
        if (has(roots, member.pid) || !ofItsLife(member, program, line))
            continue;
        const pid_t parent = member.stat.parent;
        // Started by a member: below a root (found with the family), or by an older member, which is not the program's.
        const bool startedByAMember =
            std::ranges::binary_search(members, parent, {}, [](const Member& each) { return each.pid; });
        if (startedByAMember && !(has(line, parent) && firstOfItsNamespace(parent)))
            continue;
        if (!add(roots, member))
            return false;
    }
    return true;
}

} // namespace roads

CgroupTree machineCgroups()
{
    return roads::theMachinesCgroups();
}

} // namespace parlane::platform
