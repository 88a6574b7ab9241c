#pragma once
// A door that worker threads wait at while a test holds it (a device or engine that stops answering), and a
// bounded pump of the main loop for tests whose work runs on real threads.

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// Runs the main loop until `done` holds, for at most a few real seconds; answers `done()`.
template <typename Predicate>
bool pumpUntil(Predicate done)
{
    for (int i = 0; i < 20000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
}

} // namespace parlane::testing
