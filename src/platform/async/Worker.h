#pragma once
// Blocking work off the main thread: the function runs on the process's worker pool (WorkerPool.h) and the
// coroutine resumes on the main thread with its value or its exception.
//   auto load = [path] { return readModel(path); };   // named: g++ 12 destroys a capturing lambda written
//   auto model = co_await onWorker(load);              // inside a co_await expression twice

#include "platform/async/Continuation.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <type_traits>

namespace parlane::platform {

// Starts `job` on the process's worker pool (its threads are allowed to block for long); throws std::logic_error
// when main made none.
void startOnWorker(std::function<void()> job);
// True when no job is queued or running on the process's pool.
bool workersIdle();
// Waits for every job started so far and ends the pool's threads; a later job starts new ones.
void joinWorkers();

template <typename F>
QCoro::Task<std::invoke_result_t<F>> onWorker(F fn)
{
    using R = std::invoke_result_t<F>;
    // The job alone holds the function, and lets it go before the caller resumes: what it captured (a model, a
    // file) is released by the time the caller goes on, never later on the worker.
    auto held = std::make_shared<F>(std::move(fn));
    // A named awaiter: g++ 12 destroys capturing temporaries inside a co_await expression twice.
    auto awaiter = withContinuation<R>([&held](Continuation<R> continuation) {
        startOnWorker([job = std::move(held), continuation]() mutable {
            auto result = captureResult(*job);
            job.reset();
            continuation.resumeWith(std::move(result));
        });
    });
    co_return co_await awaiter;
}

} // namespace parlane::platform
