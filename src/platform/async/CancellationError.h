#pragma once
// Cooperative cancellation: a std::stop_source is the task's cancel switch, its std::stop_token is what sleeps,
// stream reads and long loops check; a cancelled wait throws CancellationError.

#include <exception>
#include <stop_token>

namespace parlane::platform {

using CancelSource = std::stop_source;
using CancelToken = std::stop_token;

class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Throws CancellationError when the token asks to stop.
inline void checkCancellation(const std::stop_token& token)
{
    if (token.stop_requested())
        throw CancellationError();
}

// True when the exception is a CancellationError.
bool isCancellation(const std::exception_ptr& error);

} // namespace parlane::platform
