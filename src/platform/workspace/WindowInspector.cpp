#include "platform/workspace/WindowInspector.h"

#include "platform/async/Worker.h"
#include "platform/files/FileOps.h"
#include "platform/workspace/AccessibleFocus.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace parlane::platform {

namespace fs = std::filesystem;

namespace {

struct DirectoryClose {
    void operator()(DIR* directory) const { ::closedir(directory); }
};


// What /proc/<pid>/stat tells of a process; readable even where its files are closed to us.
struct ProcessStat {
    char state = '?';
    pid_t parent = 0;
    long long terminal = 0;         // its controlling terminal's device (tty_nr), 0 for none
    unsigned long flags = 0;        // the kernel's PF_ flags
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
        case 7: read = number(value, parsed.terminal); break;
        case 9: read = number(value, parsed.flags); break;
        case 22: read = number(value, parsed.started); break;
        default: break;
        }
        if (!read)
            return std::nullopt;
    }
    return parsed;
}

std::optional<ProcessStat> statOf(std::string_view pid)
{
    std::error_code error;
    const auto stat = readFile(fs::path("/proc") / pid / "stat", error, 4096);
    return stat ? parseStat(*stat) : std::nullopt;
}

struct Member {
    pid_t pid;
    ProcessStat stat;
};

// Every process's parent, from each one's stat: the whole machine read, where the kernel keeps no lists of children.
std::optional<std::vector<Member>> everyProcess(std::chrono::steady_clock::time_point deadline)
{
    const std::unique_ptr<DIR, DirectoryClose> proc(::opendir("/proc"));
    if (!proc)
        return std::nullopt;
    std::vector<Member> all;
    int read = 0;
    while (const dirent* entry = ::readdir(proc.get())) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9')
            continue;
        if (++read % 64 == 0 && std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        // A process that ended meanwhile has no parent to give; the family read again after the look tells.
        if (const auto stat = statOf(name))
            all.push_back({pid_t(std::atol(name)), *stat});
    }
    return all;
}

// Appends to `into` the pids in a kernel's list of children ("12 345 "); false where it is not such a list.
bool parseChildren(std::string_view list, std::vector<pid_t>& into)
{
    while (!list.empty()) {
        const std::string_view word = list.substr(0, list.find(' '));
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

// The processes each thread of `pid` started, from the kernel's lists. Empty where the process has ended (it then
// has no children of its own any more); none where a list could not be read by `deadline`.
std::optional<std::vector<pid_t>> childrenOf(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    const std::unique_ptr<DIR, DirectoryClose> directory(::opendir(tasks.c_str()));
    if (!directory)
        return errno == ENOENT || errno == ESRCH ? std::optional(std::vector<pid_t>{}) : std::nullopt;
    std::vector<pid_t> children;
    while (const dirent* task = ::readdir(directory.get())) {
        if (task->d_name[0] < '1' || task->d_name[0] > '9')
            continue;
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::error_code error;
        // Each child's pid takes at most 8 bytes; a list past the family's bound is cut, and the family too large.
        const auto list = readFile(fs::path(tasks) / task->d_name / "children", error,
                                   std::size_t(kDescendantLimit + 1) * 8);
        if (!list) {
            // A thread that ended between the listing and the read started nothing that is still its child.
            if (error == std::errc::no_such_file_or_directory || error.value() == ESRCH)
                continue;
            return std::nullopt;
        }
        if (!parseChildren(*list, children))
            return std::nullopt;
    }
    return children;
}

// The processes `pid` started and theirs, nearest first; none when they could not be read in full by `deadline` or
// the family is larger than kDescendantLimit.
std::optional<std::vector<Member>> descendantsOf(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    std::vector<Member> family{{pid, {}}};
    const auto add = [&family](const Member& process) {
        if (family.size() > std::size_t(kDescendantLimit))
            return false;
        family.push_back(process);
        return true;
    };
    if (kernelListsChildren()) {
        for (std::size_t next = 0; next < family.size(); ++next) {
            const std::optional<std::vector<pid_t>> children = childrenOf(family[next].pid, deadline);
            if (!children)
                return std::nullopt;
            for (const pid_t child : *children) {
                // One that ended and was reaped since the list was read is no longer in the family; a pid taken by
                // another process since has another parent.
                const auto stat = statOf(std::to_string(child));
                if (stat && stat->parent == family[next].pid && !add({child, *stat}))
                    return std::nullopt;
            }
        }
    } else {
        const std::optional<std::vector<Member>> all = everyProcess(deadline);
        if (!all)
            return std::nullopt;
        for (std::size_t next = 0; next < family.size(); ++next)
            for (const Member& process : *all)
                if (process.stat.parent == family[next].pid && !add(process))
                    return std::nullopt;
    }
    family.erase(family.begin());
    return family;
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
            const auto stat = statOf(std::to_string(program.pid));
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
    const std::optional<ProcessStat> window = statOf(std::to_string(pid));
    const std::optional<std::vector<Member>> family = descendantsOf(pid, deadline);
    if (!window || !family)
        return PseudoTerminals::unknown;
    const auto found = [&how, pid, &window](PseudoTerminals held) {
        return how.past ? how.past->judge(pid, window->started, held) : held;
    };
    const unsigned long long settledBefore = ticksSinceBoot(how.settled);
    bool unseen = false;
    for (const Member& descendant : *family) {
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
    const std::optional<std::vector<Member>> after = descendantsOf(pid, deadline);
    if (!after || !sameFamily(*family, *after))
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
