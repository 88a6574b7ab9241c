#pragma once
// The one load in flight of a service that holds one model at a time. Asking for the model being loaded joins
// that load and its outcome; asking for another waits for the load in flight to end, whatever its outcome, and
// then loads. Main thread. It lives in the service's shared state, which each caller keeps while it waits.

#include "platform/async/TaskScope.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <stop_token>
#include <string>

namespace parlane::platform {

class SingleFlightLoad {
public:
    enum class Outcome { joined, alreadyLoaded, loaded };

    // Each load is kept by `scope` too, when given (it runs on after a caller stops waiting).
    explicit SingleFlightLoad(TaskScope* scope = nullptr) : scope_(scope) {}

    // `current` is the service's model id: marked with `id` while this load runs, cleared when it fails (unless
    // the load was forgotten meanwhile). `isLoaded()` says whether the current model is ready; `load(token)`
    // returns the task that loads `id`, which sets `current` itself. Throws what the load throws.
    template <typename IsLoaded, typename Load>
    QCoro::Task<Outcome> ensure(std::optional<std::string>& current, std::string id, IsLoaded isLoaded, Load load)
    {
        if (inFlight_) {
            const auto running = *inFlight_;
            if (current == id) {
                co_await running.value();
                co_return Outcome::joined;
            }
            try {
                co_await running.value();
            } catch (...) {
                // Another model's load: its outcome is not ours.
            }
        }
        if (current == id && isLoaded())
            co_return Outcome::alreadyLoaded;

        const auto task = startIn(scope_, std::move(load));
        const bool stillLoading = !task.isFinished();
        if (stillLoading) {
            inFlight_ = task;
            current = id;
        }
        std::exception_ptr failure;
        try {
            co_await task.value();
        } catch (...) {
            failure = std::current_exception();
        }
        // An unload may have cleared the marks meanwhile; only this load's own marks are undone.
        const bool ours = !stillLoading || (inFlight_ && inFlight_->token() == task.token());
        if (ours) {
            inFlight_.reset();
            if (failure)
                current.reset();
        }
        if (failure)
            std::rethrow_exception(failure);
        co_return Outcome::loaded;
    }

    bool isLoading() const { return inFlight_.has_value(); }
    // Lets go of the load in flight (an unload): it runs on to its end, and a new request starts its own.
    void forget() { inFlight_.reset(); }

private:
    TaskScope* scope_;
    std::optional<TaskHandle<void>> inFlight_;
};

} // namespace parlane::platform
