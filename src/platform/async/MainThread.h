#pragma once
// The main thread's event loop, where every coroutine of the application resumes.

#include <functional>

namespace parlane::platform {

// Runs `fn` later on the main thread's event loop (needs a QCoreApplication); callable from any thread.
void postToMain(std::function<void()> fn);

// True on the thread of the QCoreApplication.
bool isMainThread();

// True when nothing posted with postToMain waits to run.
bool mainQueueIdle();

// Runs the main event loop until no resumption posted with postToMain is pending (main thread only).
void drainMainQueue();

} // namespace parlane::platform

#include "platform/async/Result.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <optional>

namespace parlane::platform {

namespace detail {
template <typename T>
QCoro::Task<void> runToEnd(QCoro::Task<T> task, std::optional<Result<T>>& outcome, QEventLoop& loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome.emplace(Result<T>::success());
        } else {
            outcome.emplace(Result<T>::success(co_await task));
        }
    } catch (...) {
        outcome.emplace(Result<T>::failure(std::current_exception()));
    }
    loop.quit();
}
} // namespace detail

// Runs the main event loop until the task ends; returns its value or rethrows its error (tests, headless runs).
template <typename T>
T runUntilFinished(QCoro::Task<T>&& task)
{
    std::optional<Result<T>> outcome;
    QEventLoop loop;
    detail::runToEnd<T>(std::move(task), outcome, loop);
    if (!outcome)
        loop.exec();
    return std::move(*outcome).get();
}

} // namespace parlane::platform
