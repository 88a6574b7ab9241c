#pragma once
// A bus that answers a first connection and then goes silent, or misbehaves: a socket in front of a bus of the test's
// own. The first connection passes through whole (the start's check of the bus); each later one passes until its
// client has sent `after` (at once when empty). Then, as `then` says, neither side hears from the other from then on
// while both stay open, having first been sent, where it says so, what a broken bus sends; or, from then on, the client
// is sent a signal, or a byte of a long one, every kTrickle (a bus that talks and never answers); or the call named
// `after` is answered at once without the arguments its answer should have, and the connection goes on as before (the
// bus's own answer follows, to a call already answered). A thread of its own serves it, joined on destruction.

#include "support/TempDir.h"

#include <chrono>
#include <string>
#include <thread>

namespace parlane::testing {

class SilencingSocket {
public:
    enum class Then {
        silence,
        junk,                   // a fixed header that is not D-Bus's, then silence
        oversizedBody,          // a header whose body is over D-Bus's bound, then silence
        descriptors,            // a whole signal that asks for a file descriptor, which none comes with, then silence
        halfAMessage,           // the first half of a whole signal, then silence
        answerWithoutArguments, // the call's answer, empty; then the connection goes on
        trickleSignals,         // a whole signal every kTrickle, and nothing else
        trickleBytes,           // a signal of 1 MiB, one byte every kTrickle (no line ends among its bytes)
    };
    static constexpr std::chrono::milliseconds kTrickle{50};

    SilencingSocket(const std::string& busAddress, std::string after, Then then = Then::silence);
    ~SilencingSocket();
    SilencingSocket(const SilencingSocket&) = delete;
    SilencingSocket& operator=(const SilencingSocket&) = delete;

    std::string address() const { return "unix:path=" + (folder_ / "bus").string(); }

private:
    void serve();

    std::string bus_;
    std::string after_;
    Then then_;
    TempDir folder_;
    int listener_ = -1;
    int wake_ = -1;
    std::thread thread_;
};

} // namespace parlane::testing
