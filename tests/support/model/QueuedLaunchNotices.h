#pragma once
// The launch notices that wait in the queue, reached through the queue's own calls: how many (left in their order),
// and emptying it, as a new process starts with none.
#include "model/LaunchNotice.h"

#include <cstddef>
#include <vector>

namespace parlane::testing {

inline std::size_t queuedLaunchNotices()
{
    std::vector<LaunchNotice> taken;
    while (auto notice = LaunchNotice::next())
        taken.push_back(std::move(*notice));
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        LaunchNotice::putBack(std::move(*it));
    return taken.size();
}

inline void clearLaunchNotices()
{
    while (LaunchNotice::next()) {
    }
}

} // namespace parlane::testing
