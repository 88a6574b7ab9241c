#pragma once
// A one-shot resumption of a suspended coroutine, usable from any thread: the first resume wins, later ones are
// ignored, and the coroutine always continues on the main thread's event loop.
//
//   auto awaiter = withContinuation<int>([&](Continuation<int> c) { keep(c); });   // later: c.resume(42)
//   int n = co_await awaiter;
//
// Keep the awaiter (and any lambda or brace-built aggregate) in a named variable: g++ 12 destroys aggregate
// temporaries that appear inside a co_await expression twice (a capturing lambda is such an aggregate).

#include "platform/async/MainThread.h"
#include "platform/async/Result.h"

#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>

namespace parlane::platform {

namespace detail {

template <typename T>
struct ContinuationState {
    std::mutex mutex;
    std::coroutine_handle<> handle;
    std::optional<Result<T>> result;
};

} // namespace detail

template <typename T>
class Continuation {
public:
    explicit Continuation(std::shared_ptr<detail::ContinuationState<T>> state) : state_(std::move(state)) {}

    // Resumes with the outcome; false when it had already been resumed.
    bool resumeWith(Result<T> result) const
    {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->result)
                return false;
            state_->result.emplace(std::move(result));
        }
        postToMain([state = state_] { state->handle.resume(); });
        return true;
    }
    template <typename U = T>
    requires(!std::is_void_v<U>) bool resume(U value) const { return resumeWith(Result<T>::success(std::move(value))); }
    template <typename U = T>
    requires std::is_void_v<U>
    bool resume() const { return resumeWith(Result<T>::success()); }
    bool resumeThrowing(std::exception_ptr error) const { return resumeWith(Result<T>::failure(std::move(error))); }

    // Same continuation (same suspended coroutine).
    bool operator==(const Continuation& other) const { return state_ == other.state_; }

private:
    std::shared_ptr<detail::ContinuationState<T>> state_;
};

template <typename T, typename Start>
class ContinuationAwaiter {
public:
    explicit ContinuationAwaiter(Start start) : start_(std::move(start)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        state_->handle = handle;
        start_(Continuation<T>(state_));
    }
    T await_resume() { return std::move(*state_->result).get(); }

private:
    Start start_;
    std::shared_ptr<detail::ContinuationState<T>> state_ = std::make_shared<detail::ContinuationState<T>>();
};

// Suspends the calling coroutine and hands `start` the continuation that resumes it.
template <typename T, typename Start>
ContinuationAwaiter<T, std::decay_t<Start>> withContinuation(Start&& start)
{
    return ContinuationAwaiter<T, std::decay_t<Start>>(std::forward<Start>(start));
}

} // namespace parlane::platform
