/*
 * Holds either a value (std::monostate for void) or an exception_ptr in one variant. success and
 * failure are the only ways to make one, and captureResult turns a call into one.
 */
#pragma once
// The outcome of asynchronous work: a value (nothing for void) or an error.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace parlane::platform {

template <typename T>
class Result {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    static Result success() requires std::is_void_v<T> { return Result(std::monostate{}); }
    static Result success(Stored value) requires(!std::is_void_v<T>) { return Result(std::move(value)); }
    static Result failure(std::exception_ptr error) { return Result(std::move(error)); }

    // A Result made by failure holds the exception_ptr alternative, so hasValue is false for it.
    bool hasValue() const { return std::holds_alternative<Stored>(state_); }
    std::exception_ptr error() const { return hasValue() ? nullptr : std::get<std::exception_ptr>(state_); }

    // The value, or the error rethrown.
    T get() &&
    {
        // Callable only on an rvalue: the value is moved out, so the Result is spent afterwards.
        if (!hasValue())
            std::rethrow_exception(std::get<std::exception_ptr>(state_));
        // For void there is nothing to return: the error case has already thrown above.
        if constexpr (!std::is_void_v<T>)
            return std::move(std::get<Stored>(state_));
    }

private:
    explicit Result(Stored value) : state_(std::move(value)) {}
    explicit Result(std::exception_ptr error) : state_(std::move(error)) {}
    std::variant<Stored, std::exception_ptr> state_;
};

// Runs `fn` and captures its value or its exception.
template <typename F>
auto captureResult(F&& fn) -> Result<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    try {
        if constexpr (std::is_void_v<R>) {
            std::forward<F>(fn)();
            return Result<void>::success();
        } else {
            return Result<R>::success(std::forward<F>(fn)());
        }
    } catch (...) {
        // catch (...) takes any thrown type. A throw from fn and one from moving its value into
        // the Result both end up as a failure.
        return Result<R>::failure(std::current_exception());
    }
}

} // namespace parlane::platform
