// What earlier looks found of a program's family: a terminal's host between two lives is not "none".

#include "platform/files/Processes.h"
#include "platform/workspace/WindowInspector.h"

#include <algorithm>

namespace parlane::platform {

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

} // namespace parlane::platform
