#pragma once
// A first-in-first-out asynchronous lock: one job at a time, strictly in arrival order; a job still waiting can
// be cancelled without disturbing the others. Main thread only.
//
//   auto ticket = co_await turnstile.takeTicket(token);   // throws CancellationError if cancelled before getting in
//   ...                                                   // the turnstile is released when `ticket` goes
// take()/release() are the same by hand: release() on every path once take() returned.

#include "platform/async/Continuation.h"
#include "platform/base/Uuid.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <stop_token>
#include <utility>

namespace parlane::platform {

class EngineTurnstile {
    struct State;

public:
    // The right to be inside: releases the turnstile when destroyed or released, once. Move-only; main thread.
    class [[nodiscard]] Ticket {
    public:
        Ticket() = default; // holds nothing
        Ticket(Ticket&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { release(); }

        // Hands the turnstile on now; nothing when this holds nothing.
        void release() noexcept;
        bool holds() const { return state_ != nullptr; }

    private:
        friend class EngineTurnstile;
        explicit Ticket(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    EngineTurnstile();

    // take(), with a ticket that releases the turnstile when it goes.
    QCoro::Task<Ticket> takeTicket(std::stop_token token = {});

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
    static void release(State& state);

    // Shared so that a cancellation arriving late from another thread finds it or finds nothing.
    std::shared_ptr<State> state_;
};

} // namespace parlane::platform
