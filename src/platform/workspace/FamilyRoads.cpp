// The family read below the program: from the kernel's lists of each thread's children, or every process's parent.

#include "platform/workspace/FamilyRoads.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string>

namespace parlane::platform {

namespace roads {

namespace {

// Below this many threads the lists cost less than any machine's processes: the machine is not counted.
constexpr long kThreadsWorthCounting = 128;

} // namespace

// Only /proc entries whose names begin with 1 to 9 are taken as pids, so "self", "sys" and the dot
// entries are skipped. The clock is read on the first pid and then after every 256, which keeps
// the check cheap on large machines.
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

std::optional<std::vector<Member>> everyProcess(const std::vector<pid_t>& pids,
                                                std::chrono::steady_clock::time_point deadline)
{
    std::vector<Member> all;
    all.reserve(pids.size());
    // The clock is read every 64 stats. A pid whose stat cannot be read is left out rather than
    // failing the read, because that process ended after /proc was listed.
    for (std::size_t read = 0; read < pids.size(); ++read) {
        if (read % 64 == 0 && std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        const pid_t pid = pids[read];
        if (const auto stat = statOf(pid))
            all.push_back({pid, *stat});
    }
    return all;
}

bool parsePids(std::string_view list, std::vector<pid_t>& into)
{
    // Runs of separators give empty words, which are skipped. For example, "12 345 " yields 12,
    // then 345, then an empty tail that ends the loop. A last word with no separator after it is
    // consumed whole, because find_first_of returns npos. Pids parsed before a bad word stay
    // appended to `into`.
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

long threadsOf(std::span<const Member> processes)
{
    long threads = 0;
    for (const Member& process : processes)
        threads += process.stat.threads;
    return threads;
}

std::optional<bool> costlier(long threads, std::chrono::steady_clock::time_point deadline,
                             std::optional<std::vector<pid_t>>& machine)
{
    // Small families never pay for listing the machine. Above 128 threads, the pids are listed
    // once and kept in `machine` for later calls and for the every-process read. For example, 300
    // threads against 250 processes gives true.
    if (threads <= kThreadsWorthCounting)
        return false;
    if (!machine && !(machine = everyProcessId(deadline)))
        return std::nullopt;
    return threads > long(machine->size());
}

Listed addListedDescendants(std::vector<Member>& family, std::size_t from,
                            std::chrono::steady_clock::time_point deadline, bool cheaper,
                            std::optional<std::vector<pid_t>>& machine)
{
    // `threads` counts every member, including those before `from`, and grows as children are
    // found, so the cost check reflects the family known so far.
    long threads = threadsOf(family);
    std::vector<char> buffer((kDescendantLimit + 1) * 8);
    // The family works as a queue: each child appended here has its own lists read when the loop
    // reaches it, so the whole subtree is walked breadth-first.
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
            // A false return from add, once the family is past kDescendantLimit, makes
            // forEachListedChild return Listed::unread.
            return add(family, {child, *stat});
        });
        if (listed != Listed::whole)
            return listed;
    }
    return Listed::whole;
}

bool addDescendants(std::vector<Member>& family, std::size_t from, const std::vector<Member>& all)
{
    std::vector<const Member*> byParent;
    byParent.reserve(all.size());
    for (const Member& process : all)
        byParent.push_back(&process);
    const auto parent = [](const Member* process) { return process->stat.parent; };
    // Sorting pointers by parent lets equal_range find a member's children in logarithmic time.
    // Children appended to `family` are visited later by the same loop, so grandchildren are
    // reached too.
    std::ranges::sort(byParent, {}, parent);
    for (std::size_t next = from; next < family.size(); ++next) {
        const auto children = std::ranges::equal_range(byParent, family[next].pid, {}, parent);
        for (const Member* child : children)
            if (!has(family, child->pid) && !add(family, *child))
                return false;
    }
    return true;
}

} // namespace roads

bool kernelListsChildren()
{
    // The check runs once per process, on the calling thread's own children file, and the answer
    // is kept for every later call.
    static const bool lists = [] {
        const std::string own = "/proc/self/task/" + std::to_string(::gettid()) + "/children";
        return ::access(own.c_str(), R_OK) == 0;
    }();
    return lists;
}

} // namespace parlane::platform
