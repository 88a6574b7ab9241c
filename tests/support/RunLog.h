#pragma once
// A thread-safe record of the calls a synthetic model received, in call order.

#include <mutex>
#include <vector>

namespace parlane::testing {

template <class Entry>
class RunLog {
public:
    using Run = Entry;

    void add(Run run)
    {
        std::lock_guard lock(mutex_);
        runs_.push_back(run);
    }
    std::vector<Run> runs() const
    {
        std::lock_guard lock(mutex_);
        return runs_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        runs_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Run> runs_;
};

} // namespace parlane::testing
