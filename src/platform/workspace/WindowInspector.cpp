#include "platform/workspace/WindowInspector.h"

#include "platform/async/Worker.h"
#include "platform/files/FileDescriptor.h"
#include "platform/workspace/AccessibleFocus.h"
#include "platform/workspace/Workspace.h"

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

namespace parlane::platform {

namespace {

struct DirectoryClose {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// Reads a file of /proc whole into `buffer`: how many bytes it holds; none where it cannot be read or holds more than
// the buffer (errno then tells, E2BIG for more). A short open, read and close: a look reads thousands of them.
std::optional<std::size_t> readProcFile(const char* file, std::span<char> buffer)
{
    const FileDescriptor opened(::open(file, O_RDONLY | O_CLOEXEC));
    if (!opened)
        return std::nullopt;
    std::size_t total = 0;
    for (;;) {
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
std::optional<ProcessStat> parseStat(std::string_view stat)
{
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

struct Member {
    pid_t pid;
    ProcessStat stat;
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

// Adds to `family` what its members started and theirs, from the kernel's lists. `cheaper`: gives up as soon as the
// family's threads known so far outnumber the machine's processes, whose pids are then left in `machine`.
Listed addListedDescendants(std::vector<Member>& family, std::chrono::steady_clock::time_point deadline, bool cheaper,
                            std::optional<std::vector<pid_t>>& machine)
{
    long threads = 0;
    for (const Member& member : family)
        threads += member.stat.threads;
    std::vector<pid_t> children;
    for (std::size_t next = 0; next < family.size(); ++next) {
        const pid_t parent = family[next].pid;
        char tasks[32];
        std::snprintf(tasks, sizeof tasks, "/proc/%d/task", int(parent));
        const std::unique_ptr<DIR, DirectoryClose> directory(::opendir(tasks));
        if (!directory) {
            // One that has ended has no children of its own any more.
            if (errno == ENOENT || errno == ESRCH)
                continue;
            return Listed::unread;
        }
        while (const dirent* task = ::readdir(directory.get())) {
            if (task->d_name[0] < '1' || task->d_name[0] > '9')
                continue;
            if (cheaper && threads > kThreadsWorthCounting) {
                if (!machine && !(machine = everyProcessId(deadline)))
                    return Listed::unread;
                if (threads > long(machine->size()))
                    return Listed::costlier;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return Listed::unread;
            char file[sizeof tasks + sizeof task->d_name + 16];
            std::snprintf(file, sizeof file, "%s/%s/children", tasks, task->d_name);
            // Each child's pid takes at most 8 bytes; a list past the family's bound is too large.
            char list[(kDescendantLimit + 1) * 8];
            const auto length = readProcFile(file, list);
            if (!length) {
                // A thread that ended between the listing and the read started nothing that is still its child.
                if (errno == ENOENT || errno == ESRCH)
                    continue;
                return Listed::unread;
            }
            children.clear();
            if (!parsePids(std::string_view(list, *length), children))
                return Listed::unread;
            for (const pid_t child : children) {
                // One that ended and was reaped since the list was read is no longer in the family; a pid taken by
                // another process since has another parent.
                const auto stat = statOf(child);
                if (!stat || stat->parent != parent || has(family, child))
                    continue;
                if (!add(family, {child, *stat}))
                    return Listed::unread;
                threads += stat->threads;
            }
        }
    }
    return Listed::whole;
}

// Adds to `family` what its members started and theirs, from every process's parent in `all`; false past
// kDescendantLimit.
bool addDescendants(std::vector<Member>& family, const std::vector<Member>& all)
{
    std::vector<const Member*> byParent;
    byParent.reserve(all.size());
    for (const Member& process : all)
        byParent.push_back(&process);
    const auto parent = [](const Member* process) { return process->stat.parent; };
    std::ranges::sort(byParent, {}, parent);
    for (std::size_t next = 0; next < family.size(); ++next) {
        const auto children = std::ranges::equal_range(byParent, family[next].pid, {}, parent);
        for (const Member* child : children)
            if (!has(family, child->pid) && !add(family, *child))
                return false;
    }
    return true;
}

// The folder of the unified cgroup hierarchy (cgroups v2); empty where it is not mounted.
const std::string& unifiedCgroups()
{
    static const std::string root = [] {
        for (const char* folder : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
            if (::access((std::string(folder) + "/cgroup.procs").c_str(), F_OK) == 0)
                return std::string(folder);
        return std::string();
    }();
    return root;
}

// Whether a cgroup's name is one a desktop gives a program of its own: systemd's app-<launcher>-<id>-<n>.scope for one
// it started, app-<launcher>-<id>@<n>.service for one it runs as a service.
bool namesOneProgram(std::string_view name)
{
    return name.starts_with("app-") && (name.ends_with(".scope") || name.ends_with(".service"));
}

// The cgroup a desktop made for the program alone, as a folder of the unified hierarchy; none where it runs in a
// shared one (a login session's session-<n>.scope, the user's manager's, a system service's) or where cgroups v2 are
// not mounted.
std::optional<std::string> ownCgroupOf(pid_t pid)
{
    if (unifiedCgroups().empty())
        return std::nullopt;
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
        if (!line.starts_with("0::/"))
            continue;
        const std::string_view path = line.substr(3);
        // The outermost such folder: a program may make cgroups of its own below it.
        for (std::size_t start = 1; start < path.size();) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            if (namesOneProgram(path.substr(start, end - start)))
                return unifiedCgroups() + std::string(path.substr(0, end));
            start = end + 1;
        }
    }
    return std::nullopt;
}

// Adds to `family` the processes of cgroup `folder` and of those below it; false where they could not be read in full
// by `deadline` or the family is larger than kDescendantLimit.
bool addCgroupMembers(std::vector<Member>& family, const std::string& folder,
                      std::chrono::steady_clock::time_point deadline)
{
    std::vector<std::filesystem::path> folders{folder};
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator below(folder, error), end; !error && below != end;
         below.increment(error)) {
        if (below->is_directory(error))
            folders.push_back(below->path());
        // More folders below it than a family may have processes: too large to read.
        if (folders.size() > std::size_t(kDescendantLimit))
            return false;
    }
    if (error)
        return false;
    std::vector<pid_t> members;
    for (const std::filesystem::path& each : folders) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        char list[(kDescendantLimit + 1) * 8];
        const auto length = readProcFile((each / "cgroup.procs").c_str(), list);
        if (!length) {
            // One removed meanwhile held no process.
            if (errno == ENOENT || errno == ENODEV)
                continue;
            return false;
        }
        members.clear();
        if (!parsePids(std::string_view(list, *length), members))
            return false;
        for (const pid_t member : members) {
            if (has(family, member))
                continue;
            // One that ended meanwhile is no longer a member; the family read again after the look tells.
            if (const auto stat = statOf(member); stat && !add(family, {member, *stat}))
                return false;
        }
    }
    return true;
}

// One read of a family: its members after the program, and whether the whole machine was read for it.
struct FamilyRead {
    std::vector<Member> members;
    bool everyProcess = false;
};

// The processes of the program `pid`'s family, read on `road`: those it started and theirs; and where a terminal's
// host may have left that line (started by a launcher that ended, it is a child of init or of a subreaper now) but
// kept what the program has of its own, the processes of the program's own cgroup and of its process group and session
// where it or a process of its family leads them, with those they started. None when they could not be read in full
// by `deadline` or the family is larger than kDescendantLimit.
std::optional<FamilyRead> familyOf(pid_t pid, const ProcessStat& program,
                                   std::chrono::steady_clock::time_point deadline, FamilyRoad road)
{
    std::vector<Member> roots{{pid, program}};
    if (const auto cgroup = ownCgroupOf(pid); cgroup && !addCgroupMembers(roots, *cgroup, deadline))
        return std::nullopt;
    std::vector<Member> family = roots;
    std::optional<std::vector<Member>> all;
    const auto readAll = [&all, deadline](const std::optional<std::vector<pid_t>>& listed) {
        const auto pids = listed ? listed : everyProcessId(deadline);
        return pids && (all = everyProcess(*pids, deadline));
    };
    // Those of a group or session the program leads are found only among every process.
    const bool leads = program.group == pid || program.session == pid;
    bool listed = false;
    if (road != FamilyRoad::everyProcess && kernelListsChildren() && !(road == FamilyRoad::cheaper && leads)) {
        std::optional<std::vector<pid_t>> machine;
        switch (addListedDescendants(family, deadline, road == FamilyRoad::cheaper, machine)) {
        case Listed::unread: return std::nullopt;
        case Listed::whole: listed = true; break;
        case Listed::costlier:
            if (!readAll(machine))
                return std::nullopt;
            family = roots;
            break;
        }
    }
    if (!listed && ((!all && !readAll(std::nullopt)) || !addDescendants(family, *all)))
        return std::nullopt;
    // A group or session whose leader is another's (a login shell's, the desktop's) is not the program's.
    const bool ownGroup = has(family, program.group);
    const bool ownSession = has(family, program.session);
    if (ownGroup || ownSession) {
        if (!all && !readAll(std::nullopt))
            return std::nullopt;
        for (const Member& process : *all) {
            const bool kept = (ownGroup && process.stat.group == program.group) ||
                (ownSession && process.stat.session == program.session);
            if (kept && !has(family, process.pid) && !add(family, process))
                return std::nullopt;
        }
        if (!addDescendants(family, *all))
            return std::nullopt;
    }
    family.erase(family.begin());
    return FamilyRead{std::move(family), all.has_value()};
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
                                               std::chrono::milliseconds bound)
    : focus_(std::move(focus)), entries_(std::move(dataFolders)), bound_(bound),
      past_(std::make_shared<TerminalPast>())
{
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
    auto look = [focus = focus_, past = past_, pid = app.processIdentifier, known, deadline] {
        WindowInside inside;
        inside.pseudoTerminals = pseudoTerminalsOf(pid, deadline, {.past = past.get()});
        if (inside.pseudoTerminals != PseudoTerminals::none && !known)
            inside.konsolePart = hasKonsolePart(pid, deadline);
        if (focus)
            inside.focus = focus->find(pid, deadline);
        return inside;
    };
    co_return co_await onWorker(look);
}

void DesktopWindowInspector::learn(const RunningApplication& app)
{
    const ProgramRow row = programRow(app.facts);
    // Only what a paste would look at: not a terminal by its names or its desktop entry, nor this program.
    if (app.processIdentifier <= 0 || app.facts.program.empty() || namesSettle(row) ||
        Workspace::isCurrentProcess(app) || (!namesKnown(row) && entries_.describedAsTerminal(app.facts) == true))
        return;
    startOnWorker([past = past_, pid = app.processIdentifier, deadline = std::chrono::steady_clock::now() + bound_] {
        pseudoTerminalsOf(pid, deadline, {.past = past.get()});
    });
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
    const std::optional<bool> own = holdsMaster(pid, deadline).master;
    if (!own)
        return PseudoTerminals::unknown;
    if (*own)
        return PseudoTerminals::inProcess;
    const std::optional<ProcessStat> window = statOf(pid);
    if (!window)
        return PseudoTerminals::unknown;
    const std::optional<FamilyRead> family = familyOf(pid, *window, deadline, how.road);
    if (!family)
        return PseudoTerminals::unknown;
    const auto found = [&how, pid, &window](PseudoTerminals held) {
        return how.past ? how.past->judge(pid, window->started, held) : held;
    };
    const unsigned long long settledBefore = ticksSinceBoot(how.settled);
    bool unseen = false;
    for (const Member& descendant : family->members) {
        if (std::chrono::steady_clock::now() > deadline)
            return PseudoTerminals::unknown;
        const Held held = holdsMaster(descendant.pid, deadline);
        if (held.master == true)
            return found(PseudoTerminals::inChild);
        const ProcessStat& stat = descendant.stat;
        // One that ended or is ending (its files already gone while it still runs), or started so lately that it
        // may not have opened its terminal yet, may be a terminal's host between two shells.
        constexpr unsigned long kExiting = 0x4; // PF_EXITING
        const bool still = stat.state != 'Z' && stat.state != 'X' && (stat.flags & kExiting) == 0 &&
            stat.started <= settledBefore;
        // Files closed to us: the process runs no terminal's shell where it runs in the terminal the window's own
        // process runs in, or in none (a shell's controlling terminal is the one its terminal holds).
        const bool seen = held.master || held.closedToUs;
        const bool noShell = stat.terminal == 0 || stat.terminal == window->terminal;
        if (!still || !seen || !noShell)
            unseen = true;
    }
    if (how.betweenReads)
        how.betweenReads();
    // A family that changed during the look may have lost or gained its terminal meanwhile.
    // Read again on the road the first read took.
    const std::optional<FamilyRead> after =
        familyOf(pid, *window, deadline, family->everyProcess ? FamilyRoad::everyProcess : how.road);
    if (!after || !sameFamily(family->members, after->members))
        return PseudoTerminals::unknown;
    return unseen ? PseudoTerminals::unknown : found(PseudoTerminals::none);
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
