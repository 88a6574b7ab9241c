#pragma once

#include "support/WaitLimit.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace parlane::testing {

// Holds a loopback server's body mid-way until the test opens the gate (the rest goes out) or cuts it
// (the connection closes).
struct BodyGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool cut = false;
    bool released = false; // the held body went on or was cut, by the test or by the bound


    void set(bool openIt, bool cutIt)
    {
        std::lock_guard lock(mutex);
        open = openIt;
        cut = cutIt;
        changed.notify_all();
    }
    bool isReleased()
    {
        std::lock_guard lock(mutex);
        return released;
    }
    // Bounded, so a broken test can't hang the server.
    bool waitForRelease()
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, waitLimit, [&] { return open || cut; });
        released = true;
        return open && !cut;
    }
};

} // namespace parlane::testing
