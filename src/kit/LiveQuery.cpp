#include "kit/LiveQuery.h"

#include <algorithm>

namespace parlane {

void LiveQueryBase::announce(const std::vector<const void*>& before, const std::vector<const void*>& after)
{
    if (!rows_)
        return;
    if (before == after) {
        // The same records: their fields may have changed.
        if (!after.empty())
            rows_->notifyChanged(0, static_cast<int>(after.size()));
        return;
    }
    // One run of rows inserted or removed in one place, the rest in the same order.
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const std::size_t gone = before.size() - prefix - suffix;
    const std::size_t came = after.size() - prefix - suffix;
    if (gone == 0 && came > 0) {
        rows_->notifyInserted(static_cast<int>(prefix), static_cast<int>(came));
        // Fields of the others may have changed too.
        if (!after.empty())
            rows_->notifyChanged(0, static_cast<int>(after.size()));
    } else if (came == 0 && gone > 0) {
        rows_->notifyRemoved(static_cast<int>(prefix), static_cast<int>(gone));
        if (!after.empty())
            rows_->notifyChanged(0, static_cast<int>(after.size()));
    } else {
        rows_->notifyReset();
    }
}

} // namespace parlane
