#pragma once
// A door that worker threads wait at while a test holds it (a device or engine that stops answering).

#include <condition_variable>
#include <mutex>

namespace parlane::testing {

class ThreadGate {
public:
    // From now on, threads that pass wait until letGo().
    void hold()
    {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void letGo()
    {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    // Counts the arrival, then waits while the gate is held.
    void pass()
    {
        std::unique_lock lock(mutex_);
        ++arrivals_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
    }
    int arrivals() const
    {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    int arrivals_ = 0;
};

} // namespace parlane::testing
