// The family read beside the program: its process group and session, where it or a process of its family leads them.

#include "platform/workspace/FamilyRoads.h"

namespace parlane::platform::roads {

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

} // namespace parlane::platform::roads
