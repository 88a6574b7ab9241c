#pragma once
// A FIFO where a file is expected, and a watchdog for calls that might wait on it: a reader that opens a FIFO
// without O_NONBLOCK waits until a writer comes, and a writer until a reader comes, which in a test is never. The
// call runs on a thread; when it has not returned within the limit, the watchdog plays the other side (opens the
// FIFO for reading, kept open until the call ends, and for writing, again and again) until the call ends, and
// reports that it had to.

#include "support/WaitLimit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace parlane::testing {

inline void makeFifo(const std::filesystem::path& path)
{
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed for " + path.string());
}

// Runs `call` and gives its result, or nothing when it waited on `fifo` past the limit (the call is released
// and its result dropped). A passing call returns at once; only a failing one costs the limit.
template <class Call>
auto returnsWithoutWaitingOn(const std::filesystem::path& fifo, Call call,
                             std::chrono::milliseconds limit = waitLimit)
    -> std::optional<decltype(call())>
{
    auto result = std::async(std::launch::async, std::move(call));
    if (result.wait_for(limit) == std::future_status::ready)
        return result.get();
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    if (reader >= 0)
        ::close(reader);
    try {
        (void)result.get();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace parlane::testing
