#pragma once
// The owner of started tasks that nobody awaits. It keeps each task it starts; closing it (on quit) cancels every
// kept task and waits until all have ended, so that no suspended coroutine is left behind when the event loop
// stops. Its destructor cancels what is left, which it cannot await. Main thread.
//
// Main makes the application's scope and hands it to every service that starts work of its own: such a task is kept
// by the scope as well as by its owner (the object that started it and cancels it when it goes), so quitting awaits
// them all.
//
//     tasks.start([&clock](std::stop_token token) -> QCoro::Task<void> { co_await clock.sleep(1.0, token); });
//     ...
//     co_await tasks.close(); // then end the event loop

#include "platform/async/Lifetime.h"
#include "platform/async/TaskHandle.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <vector>

namespace parlane::platform {

class TaskScope {
public:
    TaskScope() = default;
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

    // Starts `factory(token)` as spawn() does and keeps it.
    template <typename Factory>
    auto start(Factory factory)
    {
        auto task = spawn(std::move(factory));
        keep(task);
        return task;
    }

    // Keeps a task started elsewhere; once the scope has closed, a task kept is cancelled at once (and awaited).
    template <typename T>
    void keep(const TaskHandle<T>& task)
    {
        if (task.isValid())
            add(detail::keptTask(task));
    }

    // Asks every kept task to stop.
    void cancel();
    // Cancels every kept task and ends once all of them have, also those kept while it waits. Awaited from outside
    // the scope: a task of its own would wait for itself.
    QCoro::Task<void> close();
    bool isClosed() const { return closed_; }
    // Kept tasks that have not ended.
    std::size_t running() const;

private:
    void add(detail::KeptTask kept);
    void prune();

    std::vector<detail::KeptTask> kept_;
    bool closed_ = false;
    Lifetime lifetime_;
};

// Keeps `task` in `scope` too, when there is one.
template <typename T>
void keepIn(TaskScope* scope, const TaskHandle<T>& task)
{
    if (scope)
        scope->keep(task);
}

// Starts `factory(token)` as spawn() does, kept by `scope` too when there is one.
template <typename Factory>
auto startIn(TaskScope* scope, Factory factory)
{
    return scope ? scope->start(std::move(factory)) : spawn(std::move(factory));
}

} // namespace parlane::platform
