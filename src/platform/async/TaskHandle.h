#pragma once
// A started piece of asynchronous work that others can cancel and await, like a detached task:
//   auto job = spawn([&clock](std::stop_token t) -> QCoro::Task<int> { co_await clock.sleep(1.0, t); co_return 1; });
//   job.cancel();  int v = co_await job.value();

#include "platform/async/Continuation.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace parlane::platform {

template <typename T>
class TaskHandle {
public:
    struct State {
        std::stop_source source;
        std::mutex mutex;
        std::optional<Result<T>> result;
        std::vector<Continuation<T>> waiters;

        void finish(Result<T> outcome)
        {
            std::vector<Continuation<T>> toResume;
            {
                std::lock_guard lock(mutex);
                result.emplace(std::move(outcome));
                toResume.swap(waiters);
            }
            for (auto& waiter : toResume)
                waiter.resumeWith(*result);
        }
    };

    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Asks the work to stop (its token reports stop_requested).
    void cancel() const
    {
        if (state_)
            state_->source.request_stop();
    }
    bool isCancelled() const { return state_ && state_->source.stop_requested(); }
    bool isFinished() const
    {
        if (!state_)
            return true;
        std::lock_guard lock(state_->mutex);
        return state_->result.has_value();
    }
    bool isValid() const { return static_cast<bool>(state_); }
    // Names the task: equal for handles of the same task.
    const void* stateID() const { return state_.get(); }
    // The task without its result: what a scope keeps, so that a value the task returned goes with its handles.
    std::weak_ptr<State> watch() const { return state_; }
    std::stop_token token() const { return state_ ? state_->source.get_token() : std::stop_token(); }

    // The work's value or error; any number of awaiters (main thread).
    QCoro::Task<T> value() const
    {
        auto state = state_;
        // A named awaiter: g++ 12 destroys capturing temporaries inside a co_await expression twice.
        auto awaiter = withContinuation<T>([state](Continuation<T> continuation) {
            std::unique_lock lock(state->mutex);
            if (state->result) {
                Result<T> copy = *state->result;
                lock.unlock();
                continuation.resumeWith(std::move(copy));
            } else {
                state->waiters.push_back(continuation);
            }
        });
        co_return co_await awaiter;
    }

private:
    std::shared_ptr<State> state_;
};

// Cancels the held task, if any, and lets go of it.
template <typename T>
void cancelTask(std::optional<TaskHandle<T>>& task)
{
    if (task)
        task->cancel();
    task.reset();
}

namespace detail {

template <typename T, typename Factory>
QCoro::Task<void> driveTask(std::shared_ptr<typename TaskHandle<T>::State> state, Factory factory)
{
    std::optional<Result<T>> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await factory(state->source.get_token());
            outcome.emplace(Result<T>::success());
        } else {
            outcome.emplace(Result<T>::success(co_await factory(state->source.get_token())));
        }
    } catch (...) {
        outcome.emplace(Result<T>::failure(std::current_exception()));
    }
    state->finish(std::move(*outcome));
}

// A started task as a scope keeps it, whatever its value type.
struct KeptTask {
    const void* id; // its shared state: one task, however often it is kept
    std::function<void()> cancel;
    std::function<bool()> finished;
    std::function<QCoro::Task<void>()> ended; // its end, whatever it was
};

template <typename T>
QCoro::Task<void> settle(TaskHandle<T> task)
{
    if (!task.isValid())
        co_return;
    try {
        co_await task.value();
    } catch (...) {
        // Its error belongs to whoever else awaits it.
    }
}

template <typename T>
KeptTask keptTask(const TaskHandle<T>& task)
{
    // A task whose state is gone has ended: its coroutine holds the state until it finishes.
    auto watched = task.watch();
    return KeptTask{task.stateID(), [watched] { TaskHandle<T>(watched.lock()).cancel(); },
                    [watched] { return TaskHandle<T>(watched.lock()).isFinished(); },
                    [watched] { return settle(TaskHandle<T>(watched.lock())); }};
}

template <typename F>
struct TaskValue;
template <typename T>
struct TaskValue<QCoro::Task<T>> {
    using type = T;
};

} // namespace detail

// Starts `factory(token)` (a coroutine returning QCoro::Task<T>) at once on the main thread; a TaskScope keeps one
// when it is started through the scope (TaskScope.h).
template <typename Factory>
auto spawn(Factory factory)
{
    using T = typename detail::TaskValue<std::invoke_result_t<Factory&, std::stop_token>>::type;
    auto state = std::make_shared<typename TaskHandle<T>::State>();
    detail::driveTask<T>(state, std::move(factory));
    return TaskHandle<T>(state);
}

} // namespace parlane::platform
