#include "platform/workspace/WindowInspector.h"

#include "platform/async/MainThread.h"
#include "platform/async/Worker.h"
#include "platform/files/Processes.h"
#include "platform/workspace/AccessibleFocus.h"
#include "platform/workspace/Workspace.h"

#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace parlane::platform {

namespace {

struct DirectoryClose {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// The pids of every process now, as /proc lists them; none past `deadline`.
std::optional<std::vector<pid_t>> everyProcessId(std::chrono::steady_clock::time_point deadline)
{
    const std::unique_ptr<DIR, DirectoryClose> proc(::opendir("/proc"));
    if (!proc)
        return std::nullopt;
    std::vector<pid_t> pids;
    while (const dirent* entry = ::readdir(proc.get())) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9')
            continue;
        if (pids.size() % 256 == 0 && std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        pids.push_back(pid_t(std::atol(name)));
    }
    return pids;
}

// Every listed process with its parent: the whole machine read. One that ended meanwhile has no parent to give; the
// family read again after the look tells.
std::optional<std::vector<Member>> everyProcess(const std::vector<pid_t>& pids,
                                                std::chrono::steady_clock::time_point deadline)
{
    std::vector<Member> all;
    all.reserve(pids.size());
    for (std::size_t read = 0; read < pids.size(); ++read) {
        if (read % 64 == 0 && std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        const pid_t pid = pids[read];
        if (const auto stat = statOf(pid))
            all.push_back({pid, *stat});
    }
    return all;
}

// Appends to `into` the pids in a kernel's list of them ("12 345 ", "12\n345\n"); false where it is not such a list.
bool parsePids(std::string_view list, std::vector<pid_t>& into)
{
    while (!list.empty()) {
        const std::string_view word = list.substr(0, list.find_first_of(" \n"));
        list.remove_prefix(std::min(list.size(), word.size() + 1));
        if (word.empty())
            continue;
        pid_t child = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), child);
        if (error != std::errc() || end != word.data() + word.size() || child <= 0)
            return false;
        into.push_back(child);
    }
    return true;
}

bool has(const std::vector<Member>& family, pid_t pid)
{
    return std::ranges::any_of(family, [pid](const Member& member) { return member.pid == pid; });
}

// Adds `process` to `family`; false once the family is larger than kDescendantLimit.
bool add(std::vector<Member>& family, const Member& process)
{
    if (family.size() > std::size_t(kDescendantLimit))
        return false;
    family.push_back(process);
    return true;
}

// A family read from the kernel's lists: whole, not read in full, or given up as costlier than every process's stat.
// Each thread has its own list of the children it started, so the lists cost a read per thread of the family, where
// the stats cost a read per process of the machine.
enum class Listed { whole, unread, costlier };

// Below this many threads the lists cost less than any machine's processes: the machine is not counted.
constexpr long kThreadsWorthCounting = 128;

long threadsOf(std::span<const Member> processes)
{
    long threads = 0;
    for (const Member& process : processes)
        threads += process.stat.threads;
    return threads;
}

// Whether reading the lists of `threads` threads costs more than every process's stat; where the machine must be
// counted for it, its pids are left in `machine`. None where they could not be listed by `deadline`.
std::optional<bool> costlier(long threads, std::chrono::steady_clock::time_point deadline,
                             std::optional<std::vector<pid_t>>& machine)
{
    if (threads <= kThreadsWorthCounting)
        return false;
    if (!machine && !(machine = everyProcessId(deadline)))
        return std::nullopt;
    return threads > long(machine->size());
}

// The most a list of children is read to: a hundred thousand pids or so.
constexpr std::size_t kListBytes = 1 << 20;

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
                            std::optional<std::vector<pid_t>>& machine)
{
    long threads = threadsOf(family);
    std::vector<char> buffer((kDescendantLimit + 1) * 8);
    for (std::size_t next = from; next < family.size(); ++next) {
        if (cheaper) {
            const auto dearer = costlier(threads, deadline, machine);
            if (!dearer)
                return Listed::unread;
            if (*dearer)
                return Listed::costlier;
        }
        const pid_t parent = family[next].pid;
        const Listed listed = forEachListedChild(parent, deadline, buffer, [&](pid_t child) {
            // One that ended and was reaped since the list was read is no longer in the family; a pid taken by
            // another process since has another parent.
            const auto stat = statOf(child);
            if (!stat || stat->parent != parent || has(family, child))
                return true;
            threads += stat->threads;
            return add(family, {child, *stat});
        });
        if (listed != Listed::whole)
            return listed;
    }
    return Listed::whole;
}

// Adds to `family` what its members from `from` on started and theirs, from every process's parent in `all`; false
// past kDescendantLimit.
bool addDescendants(std::vector<Member>& family, std::size_t from, const std::vector<Member>& all)
{
    std::vector<const Member*> byParent;
    byParent.reserve(all.size());
    for (const Member& process : all)
        byParent.push_back(&process);
    const auto parent = [](const Member* process) { return process->stat.parent; };
    std::ranges::sort(byParent, {}, parent);
    for (std::size_t next = from; next < family.size(); ++next) {
        const auto children = std::ranges::equal_range(byParent, family[next].pid, {}, parent);
        for (const Member* child : children)
            if (!has(family, child->pid) && !add(family, *child))
                return false;
    }
    return true;
}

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

// Whether `process`, found beside the program rather than below it, may belong to the program's own life: started no
// earlier than the program (the terminal it was started from, and a sandbox's wrapper, are older) and not one of the
// processes on whose line it was started.
bool ofItsLife(const Member& process, const ProcessStat& program, const std::vector<Member>& line)
{
    return process.stat.started >= program.started && !has(line, process.pid);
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

const CgroupTree& theMachinesCgroups()
{
    static const CgroupTree tree{unifiedCgroups(), unifiedFolderOf};
    return tree;
}

// Whether a cgroup's name is one a desktop gives a program of its own: systemd's app-<launcher>-<id>-<n>.scope for one
// it started, app-<launcher>-<id>@<n>.service for one it runs as a service.
bool namesOneProgram(std::string_view name)
{
    return name.starts_with("app-") && (name.ends_with(".scope") || name.ends_with(".service"));
}

// The cgroup a desktop made for a program, which the program's process is in, as a folder of `cgroups`; none where it
// runs in a shared one (a login session's session-<n>.scope, the user's manager's, a system service's) or where there
// is no unified hierarchy. A program started from another's process (a terminal's shell) is in that program's.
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

// The processes of cgroup `folder` and of those below it, in order of their pids; none where they could not be read in
// full by `deadline`, or where there are more folders below it than a family may have processes or more processes
// than kCgroupLimit.
constexpr std::size_t kCgroupLimit = 4096;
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

// Whether the cgroup of `members` was made for the program `pid`: its oldest member is the program or one it was
// started from there (a wrapper it was started with), and none of those runs a terminal's shell (leads a session with a
// controlling terminal). A program started from a terminal's shell is in the terminal's cgroup, where what the
// terminal's other shells start and leave behind (a tmux server, `setsid xterm`) stays, newer than the program and
// started from no process of that cgroup: none of the program's.
bool madeForTheProgram(const std::vector<Member>& members, pid_t pid, const std::vector<Member>& line)
{
    const auto oldest = std::ranges::min_element(members, {}, [](const Member& each) { return each.stat.started; });
    bool itsOwnFirst = false;
    for (const Member& member : members) {
        const bool itsLine = member.pid == pid || has(line, member.pid);
        if (itsLine && member.pid != pid && member.stat.session == member.pid && member.stat.terminal != 0)
            return false;
        itsOwnFirst = itsOwnFirst || (itsLine && member.stat.started == oldest->stat.started);
    }
    return itsOwnFirst;
}

// Adds to `roots` (the program first) the members (in order of their pids) of the program's own cgroup that belong to
// its life and that no older member started: the terminal a program was started from shares the program's cgroup, and
// so do the shells it opens later. A member started by the first process of the program's pid namespace counts (a
// sandbox's, which takes the orphans there). None where the cgroup was not made for the program. False past
// kDescendantLimit.
bool addOwnCgroupRoots(std::vector<Member>& roots, const std::vector<Member>& members, const ProcessStat& program,
                       const std::vector<Member>& line)
{
    if (!madeForTheProgram(members, roots.front().pid, line))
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
                    std::optional<std::vector<pid_t>>& machine)
{
    if (cheaper) {
        const auto dearer = costlier(threadsOf(line), deadline, machine);
        if (!dearer)
            return Listed::unread;
        if (*dearer)
            return Listed::costlier;
    }
    const std::size_t found = family.size();
    std::vector<char> buffer(64 * 1024);
    for (const Member& ancestor : line) {
        // An orphan goes to the first thread of its new parent that is not exiting: the first, unless it exits. The
        // program's own parent may have started members of its group itself (a shell's pipeline), on any thread.
        const bool firstThread = &ancestor != &line.front() && (ancestor.stat.flags & kExiting) == 0;
        const auto child = [&](pid_t child) {
            if (has(family, child) || has(line, child) || !kin.mayBe(child))
                return true;
            const auto stat = statOf(child);
            const Member process{child, stat.value_or(ProcessStat{})};
            if (!stat || stat->parent != ancestor.pid || !kin.of(*stat) || !ofItsLife(process, program, line))
                return true;
            return add(family, process);
        };
        const Listed listed = forEachListedChild(ancestor.pid, deadline, buffer, child, firstThread);
        if (listed != Listed::whole)
            return listed;
    }
    return addListedDescendants(family, found, deadline, cheaper, machine);
}

// The same from every process's parent in `all`; false past kDescendantLimit.
bool addKin(std::vector<Member>& family, const Kin& kin, const ProcessStat& program, const std::vector<Member>& line,
            const std::vector<Member>& all)
{
    const std::size_t found = family.size();
    for (const Member& process : all) {
        if (has(line, process.stat.parent) && kin.of(process.stat) && ofItsLife(process, program, line) &&
            !has(family, process.pid) && !add(family, process))
            return false;
    }
    return addDescendants(family, found, all);
}

// One read of a family: its members after the program, and whether the whole machine was read for it.
struct FamilyRead {
    std::vector<Member> members;
    bool everyProcess = false;
};

// The processes of the program `pid`'s family, read on `road`: those it started and theirs; and where a terminal's
// host may have left that line (started by a launcher that ended, it is a child of init or of a subreaper now) but
// kept what the program has of its own, those of the program's own cgroup and of its process group and session where
// it or a process of its family leads them that belong to its life, with those they started. None when they could not
// be read in full by `deadline` or the family is larger than kDescendantLimit.
std::optional<FamilyRead> familyOf(pid_t pid, const ProcessStat& program,
                                   std::chrono::steady_clock::time_point deadline, FamilyRoad road,
                                   const CgroupTree& cgroups)
{
    std::optional<std::vector<Member>> line;
    const auto readLine = [&line, &program] { return line || (line = lineOf(program)); };
    std::vector<Member> roots{{pid, program}};
    if (const auto cgroup = ownCgroupOf(pid, cgroups)) {
        const auto members = cgroupMembers(*cgroup, deadline);
        if (!members || !readLine() || !addOwnCgroupRoots(roots, *members, program, *line))
            return std::nullopt;
    }
    const auto afterTheProgram = [](std::vector<Member> family, bool everyProcess) {
        family.erase(family.begin());
        return FamilyRead{std::move(family), everyProcess};
    };
    std::optional<std::vector<pid_t>> machine;
    const bool cheaper = road == FamilyRoad::cheaper;
    if (road != FamilyRoad::everyProcess && kernelListsChildren()) {
        std::vector<Member> family = roots;
        Listed listed = addListedDescendants(family, 0, deadline, cheaper, machine);
        const Kin kin(family, program);
        if (listed == Listed::whole && kin)
            listed = readLine() ? addListedKin(family, kin, program, *line, deadline, cheaper, machine)
                                : Listed::unread;
        if (listed == Listed::unread)
            return std::nullopt;
        if (listed == Listed::whole)
            return afterTheProgram(std::move(family), false);
    }
    // Every process's parent: where the kernel keeps no lists, or they cost more.
    const auto pids = machine ? machine : everyProcessId(deadline);
    const auto all = pids ? everyProcess(*pids, deadline) : std::nullopt;
    std::vector<Member> family = roots;
    if (!all || !addDescendants(family, 0, *all))
        return std::nullopt;
    if (const Kin kin(family, program); kin && (!readLine() || !addKin(family, kin, program, *line, *all)))
        return std::nullopt;
    return afterTheProgram(std::move(family), true);
}

// Whether two reads found the same processes: a pid taken by a new process counts as another.
bool sameFamily(std::vector<Member> a, std::vector<Member> b)
{
    const auto key = [](const Member& m) { return std::pair(m.pid, m.stat.started); };
    const auto byKey = [&key](const Member& x, const Member& y) { return key(x) < key(y); };
    std::ranges::sort(a, byKey);
    std::ranges::sort(b, byKey);
    return std::ranges::equal(a, b, [&key](const Member& x, const Member& y) { return key(x) == key(y); });
}

// The clock ticks since boot, as /proc gives a process's start.
unsigned long long ticksSinceBoot(std::chrono::nanoseconds before)
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const auto since = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) - before;
    return since.count() <= 0 ? 0 : (unsigned long long)(since.count()) * ::sysconf(_SC_CLK_TCK) / 1000000000ULL;
}

// What holdsPseudoTerminal answers, and whether the files could be opened at all.
struct Held {
    std::optional<bool> master;
    bool closedToUs = false;
};

Held holdsMaster(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    const std::unique_ptr<DIR, DirectoryClose> directory(::opendir(folder.c_str()));
    if (!directory)
        return {std::nullopt, errno == EACCES || errno == EPERM};
    int seen = 0;
    while (const dirent* file = ::readdir(directory.get())) {
        if (file->d_name[0] == '.')
            continue;
        if (++seen > kDescriptorLimit || (seen % 64 == 0 && std::chrono::steady_clock::now() > deadline))
            return {};
        // A terminal holds the master side; the programs it runs hold /dev/pts/<n>.
        char target[32];
        const ssize_t length = ::readlinkat(::dirfd(directory.get()), file->d_name, target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = '\0';
        if (std::strcmp(target, "/dev/ptmx") == 0 || std::strcmp(target, "/dev/pts/ptmx") == 0)
            return {true};
    }
    return {false};
}

} // namespace

DesktopWindowInspector::DesktopWindowInspector(std::shared_ptr<AccessibleFocus> focus,
                                               std::vector<std::filesystem::path> dataFolders,
                                               InspectorOptions options)
    : focus_(std::move(focus)), entries_(std::move(dataFolders)), bound_(options.bound), settled_(options.settled),
      cgroups_(std::make_shared<const CgroupTree>(std::move(options.cgroups))),
      past_(std::make_shared<TerminalPast>()), timers_(std::make_unique<QObject>())
{
}

DesktopWindowInspector::~DesktopWindowInspector()
{
    lifetime_.end();
}

QCoro::Task<WindowInside> DesktopWindowInspector::inspect(RunningApplication app, ProgramRow row)
{
    if (app.processIdentifier <= 0 || app.facts.program.empty() || namesSettle(row))
        co_return WindowInside{};
    // One bound for the whole look, from its start: a look queued behind other work, or a step that used it up,
    // leaves the later steps unknown.
    const auto deadline = std::chrono::steady_clock::now() + bound_;
    const bool known = namesKnown(row);
    if (!known) {
        const std::optional<bool> described = entries_.describedAsTerminal(app.facts);
        // Entries not read yet (a data folder that answers late, or never), or a reading cut short that an unread
        // entry might change, leave the whole look unknown: the paste takes the road for a part not known, and the
        // person is told.
        if (!described)
            co_return WindowInside{};
        if (*described)
            co_return WindowInside{.describedAsTerminal = true};
    }
    auto look = [focus = focus_, past = past_, cgroups = cgroups_, settled = settled_, pid = app.processIdentifier,
                 known, deadline] {
        WindowInside inside;
        inside.pseudoTerminals =
            pseudoTerminalsOf(pid, deadline, {.settled = settled, .past = past.get(), .cgroups = cgroups.get()});
        if (inside.pseudoTerminals != PseudoTerminals::none && !known)
            inside.konsolePart = hasKonsolePart(pid, deadline);
        if (focus)
            inside.focus = focus->find(pid, deadline);
        return inside;
    };
    co_return co_await onWorker(look);
}

void DesktopWindowInspector::learn(const RunningApplication& app, std::function<bool()> stillInFront)
{
    const ProgramRow row = programRow(app.facts);
    // Only what a paste would look at: not a terminal by its names or its desktop entry, nor this program.
    if (app.processIdentifier <= 0 || app.facts.program.empty() || namesSettle(row) ||
        Workspace::isCurrentProcess(app) || (!namesKnown(row) && entries_.describedAsTerminal(app.facts) == true))
        return;
    lookToLearn(app.processIdentifier, std::move(stillInFront), kLooksAgain);
}

void DesktopWindowInspector::lookToLearn(pid_t pid, std::function<bool()> stillInFront, int again)
{
    ++learning_;
    startOnWorker([this, guard = lifetime_.guard(), past = past_, cgroups = cgroups_, settled = settled_, pid,
                   deadline = std::chrono::steady_clock::now() + bound_, stillInFront = std::move(stillInFront),
                   again]() mutable {
        const FamilyFinding finding =
            lookAtFamily(pid, deadline, {.settled = settled, .past = past.get(), .cgroups = cgroups.get()});
        postToMain([this, guard, pid, finding, stillInFront = std::move(stillInFront), again]() mutable {
            if (!guard)
                return;
            if (finding.settlesIn && again > 0 && stillInFront) {
                // A little after the last of them has settled, by the clock ticks /proc counts in.
                QTimer::singleShot(*finding.settlesIn + std::chrono::milliseconds(50), timers_.get(),
                                   [this, pid, stillInFront = std::move(stillInFront), again]() mutable {
                                       --learning_;
                                       if (stillInFront())
                                           lookToLearn(pid, std::move(stillInFront), again - 1);
                                   });
                return;
            }
            --learning_;
        });
    });
}

CgroupTree machineCgroups()
{
    return theMachinesCgroups();
}

std::optional<bool> holdsPseudoTerminal(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    return holdsMaster(pid, deadline).master;
}

bool kernelListsChildren()
{
    static const bool lists = [] {
        const std::string own = "/proc/self/task/" + std::to_string(::gettid()) + "/children";
        return ::access(own.c_str(), R_OK) == 0;
    }();
    return lists;
}

PseudoTerminals TerminalPast::judge(pid_t pid, unsigned long long started, PseudoTerminals now)
{
    if (now != PseudoTerminals::inChild && now != PseudoTerminals::none)
        return now;
    const std::scoped_lock lock(mutex_);
    const auto same = [pid, started](const Program& program) {
        return program.pid == pid && program.started == started;
    };
    const auto found = std::ranges::find_if(held_, same);
    if (now == PseudoTerminals::none)
        return found == held_.end() ? now : PseudoTerminals::unknown;
    if (found != held_.end())
        return now;
    if (held_.size() >= kPrograms) {
        // Programs that have ended go first; else the one remembered longest.
        std::erase_if(held_, [](const Program& program) {
            const auto stat = statOf(program.pid);
            return !stat || stat->started != program.started;
        });
        if (held_.size() >= kPrograms)
            held_.erase(held_.begin());
    }
    held_.push_back({pid, started});
    return now;
}

PseudoTerminals pseudoTerminalsOf(pid_t pid, std::chrono::steady_clock::time_point deadline, const FamilyLook& how)
{
    return lookAtFamily(pid, deadline, how).found;
}

FamilyFinding lookAtFamily(pid_t pid, std::chrono::steady_clock::time_point deadline, const FamilyLook& how)
{
    const std::optional<bool> own = holdsMaster(pid, deadline).master;
    if (!own)
        return {};
    if (*own)
        return {PseudoTerminals::inProcess};
    const std::optional<ProcessStat> window = statOf(pid);
    if (!window)
        return {};
    const CgroupTree& cgroups = how.cgroups ? *how.cgroups : theMachinesCgroups();
    const std::optional<FamilyRead> family = familyOf(pid, *window, deadline, how.road, cgroups);
    if (!family)
        return {};
    const auto found = [&how, pid, &window](PseudoTerminals held) {
        return FamilyFinding{how.past ? how.past->judge(pid, window->started, held) : held};
    };
    const unsigned long long settledBefore = ticksSinceBoot(how.settled);
    const auto millisecondsOf = [](unsigned long long ticks) {
        return std::chrono::milliseconds(ticks * 1000 / std::max(1L, ::sysconf(_SC_CLK_TCK)) + 1);
    };
    bool unseen = false;
    // Until when what was not seen is only not settled yet: a look then may see it.
    std::optional<std::chrono::milliseconds> settlesIn = std::chrono::milliseconds(0);
    for (const Member& descendant : family->members) {
        if (std::chrono::steady_clock::now() > deadline)
            return {};
        const Held held = holdsMaster(descendant.pid, deadline);
        if (held.master == true)
            return found(PseudoTerminals::inChild);
        const ProcessStat& stat = descendant.stat;
        // One that ended or is ending (its files already gone while it still runs), or started so lately that it
        // may not have opened its terminal yet, may be a terminal's host between two shells.
        const bool ended = stat.state == 'Z' || stat.state == 'X' || (stat.flags & kExiting) != 0;
        const bool young = stat.started > settledBefore;
        // Files closed to us: the process runs no terminal's shell where it runs in the terminal the window's own
        // process runs in, or in none (a shell's controlling terminal is the one its terminal holds).
        const bool seen = held.master || held.closedToUs;
        const bool noShell = stat.terminal == 0 || stat.terminal == window->terminal;
        if (ended || young || !seen || !noShell)
            unseen = true;
        if (!ended && (!seen || !noShell))
            settlesIn.reset();
        else if (settlesIn)
            settlesIn = std::max(*settlesIn, ended ? how.settled : millisecondsOf(stat.started - settledBefore));
    }
    if (how.betweenReads)
        how.betweenReads();
    // A family that changed during the look may have lost or gained its terminal meanwhile.
    // Read again on the road the first read took.
    const std::optional<FamilyRead> after =
        familyOf(pid, *window, deadline, family->everyProcess ? FamilyRoad::everyProcess : how.road, cgroups);
    if (!after)
        return {};
    if (!sameFamily(family->members, after->members))
        return {PseudoTerminals::unknown, how.settled};
    if (!unseen)
        return found(PseudoTerminals::none);
    return {PseudoTerminals::unknown, settlesIn};
}

std::optional<bool> hasKonsolePart(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    const std::string file = "/proc/" + std::to_string(pid) + "/maps";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{fd};
    constexpr std::string_view kParts[] = {"/konsolepart.so", "/libkonsoleprivate.so"};
    // A name may straddle two pieces: the end of one piece is kept before the next.
    constexpr std::size_t kKept = 32;
    std::string text;
    std::size_t total = 0;
    char piece[64 * 1024];
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        const ssize_t count = ::read(fd, piece, sizeof piece);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return false;
        total += std::size_t(count);
        if (total > kMapBytes)
            return std::nullopt;
        text.erase(0, text.size() > kKept ? text.size() - kKept : 0);
        text.append(piece, std::size_t(count));
        for (std::string_view part : kParts)
            if (text.find(part) != std::string::npos)
                return true;
    }
}

} // namespace parlane::platform
