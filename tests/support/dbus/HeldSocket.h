#pragma once
// A socket in front of a bus of the test's own that passes every connection through both ways, and takes nothing from
// its clients while held: what a client sends waits in its socket, and a client writing more than the socket holds
// waits for room until the hold ends. A thread of its own serves it, joined on destruction.

#include "support/TempDir.h"

#include <atomic>
#include <string>
#include <thread>

namespace parlane::testing {

class HeldSocket {
public:
    explicit HeldSocket(const std::string& busAddress);
    ~HeldSocket();
    HeldSocket(const HeldSocket&) = delete;
    HeldSocket& operator=(const HeldSocket&) = delete;

    std::string address() const { return "unix:path=" + (folder_ / "bus").string(); }
    void hold(bool held);

private:
    void serve();
    void wake();

    std::string bus_;
    TempDir folder_;
    int listener_ = -1;
    int wake_ = -1;
    std::atomic<bool> held_{false};
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

} // namespace parlane::testing
