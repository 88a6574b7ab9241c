#pragma once
// How many launch notices wait in the queue, counted through the queue's own calls and left in their order.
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

} // namespace parlane::testing
