#pragma once
// The first line a helper process writes to a pipe once it is ready (an X server's display number, a bus's
// address), waited for however long a busy machine takes to start it: only a hang reaches the suite's bound. Free of
// the test framework and of Qt.

#include "support/WaitLimit.h"

#include <cerrno>
#include <chrono>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace parlane::testing {

struct FirstLine {
    enum class End { read, closed, timedOut };
    End end = End::closed;
    std::string text; // without its newline; empty unless `end` is read
};

inline FirstLine firstLine(int from)
{
    const auto deadline = std::chrono::steady_clock::now() + waitLimit;
    FirstLine line;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{from, POLLIN, 0};
        const int polled = left.count() > 0 ? ::poll(&ready, 1, int(left.count())) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0) {
            line.end = FirstLine::End::timedOut;
            break;
        }
        char c = 0;
        const ssize_t got = polled < 0 ? -1 : ::read(from, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 1 && c != '\n') {
            line.text += c;
            continue;
        }
        if (got == 1 && !line.text.empty()) {
            line.end = FirstLine::End::read;
            return line;
        }
        break;
    }
    line.text.clear();
    return line;
}

} // namespace parlane::testing
