#pragma once
// A task a test starts, then waits for with waitUntil; it keeps the task's value or error for the test to read.
//
//     Started refresh(store.refreshInstalled());
//     ASSERT_TRUE(waitUntil([&] { return refresh.ended(); }, "the installed models to be read"));
//     refresh.get(); // the value, or the task's error rethrown

#include "platform/async/Result.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace parlane::testing {

template <typename T>
class Started {
public:
    using Outcome = std::optional<platform::Result<T>>;

    explicit Started(QCoro::Task<T>&& task) : outcome_(std::make_shared<Outcome>())
    {
        drive(std::move(task), outcome_);
    }

    bool ended() const { return outcome_->has_value(); }

    // The task's value, or its error rethrown; a test that reads it before the end fails with an error.
    T get()
    {
        if (!ended())
            throw std::logic_error("the task is read before it ended");
        return platform::Result<T>(std::move(**outcome_)).get();
    }

private:
    // The outcome is shared: a test that gave up waiting may go before its task ends.
    static QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Outcome> outcome)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                outcome->emplace(platform::Result<T>::success());
            } else {
                outcome->emplace(platform::Result<T>::success(co_await task));
            }
        } catch (...) {
            outcome->emplace(platform::Result<T>::failure(std::current_exception()));
        }
    }

    std::shared_ptr<Outcome> outcome_;
};

} // namespace parlane::testing
