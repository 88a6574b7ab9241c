// The look at a window's family: read on its roads twice, each member's open files seen between, judged by its past.

#include "platform/workspace/FamilyRoads.h"

#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace parlane::platform {

namespace roads {

namespace {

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
        if (!members || !readLine() || !addOwnCgroupRoots(roots, *members, program, *line, deadline))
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

} // namespace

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

} // namespace roads

std::optional<bool> holdsPseudoTerminal(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    return roads::holdsMaster(pid, deadline).master;
}

PseudoTerminals pseudoTerminalsOf(pid_t pid, std::chrono::steady_clock::time_point deadline, const FamilyLook& how)
{
    return lookAtFamily(pid, deadline, how).found;
}

FamilyFinding lookAtFamily(pid_t pid, std::chrono::steady_clock::time_point deadline, const FamilyLook& how)
{
    const std::optional<bool> own = roads::holdsMaster(pid, deadline).master;
    if (!own)
        return {};
    if (*own)
        return {PseudoTerminals::inProcess};
    const std::optional<ProcessStat> window = statOf(pid);
    if (!window)
        return {};
    const CgroupTree& cgroups = how.cgroups ? *how.cgroups : roads::theMachinesCgroups();
    const std::optional<roads::FamilyRead> family = roads::familyOf(pid, *window, deadline, how.road, cgroups);
    if (!family)
        return {};
    const auto found = [&how, pid, &window](PseudoTerminals held) {
        return FamilyFinding{how.past ? how.past->judge(pid, window->started, held) : held};
    };
    const unsigned long long settledBefore = roads::ticksSinceBoot(how.settled);
    const auto millisecondsOf = [](unsigned long long ticks) {
        return std::chrono::milliseconds(ticks * 1000 / std::max(1L, ::sysconf(_SC_CLK_TCK)) + 1);
    };
    bool unseen = false;
    // Until when what was not seen is only not settled yet: a look then may see it.
    std::optional<std::chrono::milliseconds> settlesIn = std::chrono::milliseconds(0);
    for (const Member& descendant : family->members) {
        if (std::chrono::steady_clock::now() > deadline)
            return {};
        const roads::Held held = roads::holdsMaster(descendant.pid, deadline);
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
    const std::optional<roads::FamilyRead> after =
        roads::familyOf(pid, *window, deadline, family->everyProcess ? FamilyRoad::everyProcess : how.road, cgroups);
    if (!after)
        return {};
    if (!roads::sameFamily(family->members, after->members))
        return {PseudoTerminals::unknown, how.settled};
    if (!unseen)
        return found(PseudoTerminals::none);
    return {PseudoTerminals::unknown, settlesIn};
}

} // namespace parlane::platform
