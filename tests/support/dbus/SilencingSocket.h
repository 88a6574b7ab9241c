#pragma once
// A bus that answers a first connection and then goes silent: a socket in front of a bus of the test's own. The first
// connection passes through whole (the start's check of the bus); each later one passes until its client has sent
// `after` (at once when empty), and from then on neither side hears from the other while both stay open. A thread of
// its own serves it, joined on destruction.

#include "support/TempDir.h"

#include <string>
#include <thread>

namespace parlane::testing {

class SilencingSocket {
public:
    SilencingSocket(const std::string& busAddress, std::string after);
    ~SilencingSocket();
    SilencingSocket(const SilencingSocket&) = delete;
    SilencingSocket& operator=(const SilencingSocket&) = delete;

    std::string address() const { return "unix:path=" + (folder_ / "bus").string(); }

private:
    void serve();

    std::string bus_;
    std::string after_;
    TempDir folder_;
    int listener_ = -1;
    int wake_ = -1;
    std::thread thread_;
};

} // namespace parlane::testing
