#pragma once
// A one-shot box for the first answer of a race: the first settle wins and reaches exactly one waiter,
// whether the answer or the waiter comes first; later answers are dropped. Thread-safe; share it by shared_ptr.

#include "platform/async/Continuation.h"

#include <QCoro/QCoroTask>

#include <mutex>
#include <optional>

namespace parlane::platform {

template <typename T>
class FirstAnswer {
public:
    // Accepts `answer` if it is the first; resumes the waiter, if any, outside the lock.
    void settle(Result<T> answer)
    {
        std::optional<Continuation<T>> waiter;
        {
            std::lock_guard lock(mutex_);
            if (settled_)
                return;
            settled_ = true;
            if (waiting_) {
                waiter = std::move(waiting_);
                waiting_.reset();
            } else {
                stored_.emplace(std::move(answer));
                return;
            }
        }
        waiter->resumeWith(std::move(answer));
    }
    void settleError(std::exception_ptr error) { settle(Result<T>::failure(std::move(error))); }

    // Makes `continuation` the waiter: resumed at once with a stored answer, else when the first answer comes.
    void attach(Continuation<T> continuation)
    {
        std::optional<Result<T>> answer;
        {
            std::lock_guard lock(mutex_);
            if (!stored_) {
                waiting_.emplace(std::move(continuation));
                return;
            }
            answer = std::move(stored_);
            stored_.reset();
        }
        continuation.resumeWith(std::move(*answer));
    }

    // Waits for the first answer (main thread): its value, or its error thrown.
    auto wait()
    {
        return withContinuation<T>([this](Continuation<T> continuation) { attach(std::move(continuation)); });
    }

    bool isSettled() const
    {
        std::lock_guard lock(mutex_);
        return settled_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<Result<T>> stored_;
    std::optional<Continuation<T>> waiting_;
    bool settled_ = false;
};

} // namespace parlane::platform
