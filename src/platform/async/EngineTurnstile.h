#pragma once
// A first-in-first-out asynchronous lock: one job at a time, strictly in arrival order; a job still waiting can
// be cancelled without disturbing the others. Main thread only.
//
//   co_await turnstile.take(token);        // throws CancellationError if cancelled before getting in
//   checkCancellation(token) after releasing on that path; release() on every path once take() returned.

#include "platform/async/Continuation.h"
#include "platform/base/Uuid.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <stop_token>

namespace parlane::platform {

class EngineTurnstile {
public:
    EngineTurnstile();

    // Returns once the caller holds the turnstile; throws CancellationError if `token` stops before that
    // (an already stopped token leaves the turnstile untouched).
    QCoro::Task<void> take(std::stop_token token = {});
    // Removes that waiter and resumes it with a CancellationError; nothing if the ticket is not waiting.
    void cancelWaiter(const Uuid& ticket);
    // Hands the turnstile to the oldest waiter, or frees it.
    void release();

    bool busy() const { return state_->busy; }
    std::size_t waitingCount() const { return state_->waiting.size(); }

private:
    struct Waiter {
        Uuid ticket;
        Continuation<void> continuation;
    };
    struct State {
        bool busy = false;
        std::deque<Waiter> waiting;
    };
    static void cancelWaiter(State& state, const Uuid& ticket);

    // Shared so that a cancellation arriving late from another thread finds it or finds nothing.
    std::shared_ptr<State> state_;
};

} // namespace parlane::platform
