#pragma once
// Runs the main event loop until a task ends, for the figures of a benchmark (tests wait with waitUntil).

#include "platform/async/Result.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <optional>

namespace parlane::bench {

namespace detail {
template <typename T>
QCoro::Task<void> runToEnd(QCoro::Task<T> task, std::optional<platform::Result<T>>& outcome, QEventLoop& loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome.emplace(platform::Result<T>::success());
        } else {
            outcome.emplace(platform::Result<T>::success(co_await task));
        }
    } catch (...) {
        outcome.emplace(platform::Result<T>::failure(std::current_exception()));
    }
    loop.quit();
}
} // namespace detail

// Returns the task's value or rethrows its error.
template <typename T>
T runUntilFinished(QCoro::Task<T>&& task)
{
    std::optional<platform::Result<T>> outcome;
    QEventLoop loop;
    detail::runToEnd<T>(std::move(task), outcome, loop);
    if (!outcome)
        loop.exec();
    return std::move(*outcome).get();
}

} // namespace parlane::bench
