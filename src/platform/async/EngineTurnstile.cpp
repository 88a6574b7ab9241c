/*
 * Implements a first-in-first-out lock on the main thread. A free turnstile is taken at once by
 * setting busy. Otherwise the caller queues a waiter under a random ticket and suspends until
 * release hands the turnstile straight to the oldest waiter, with busy staying true, or until a
 * cancellation removes that waiter and fails it. Tickets hold the shared state and release it
 * through the static overload.
 */
#include "platform/async/EngineTurnstile.h"

#include "platform/async/CancellationError.h"
#include "platform/async/MainThread.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace parlane::platform {

EngineTurnstile::EngineTurnstile() : state_(std::make_shared<State>())
{
}

QCoro::Task<void> EngineTurnstile::take(std::stop_token token)
{
    checkCancellation(token);
    if (!state_->busy) {
        state_->busy = true;
        co_return;
    }
    const Uuid ticket = Uuid::random();
    std::weak_ptr<State> weak = state_;
    std::optional<std::stop_callback<std::function<void()>>> onCancel;
    auto awaiter = withContinuation<void>([&](Continuation<void> continuation) {
        state_->waiting.push_back(Waiter{ticket, continuation});
        // The token may have stopped between the check and the suspension; the waiter just queued
        // is then removed and resumed with CancellationError.
        if (token.stop_requested()) {
            cancelWaiter(ticket);
            return;
        }
        // The stop request may come from any thread; the queue is touched on the main thread only.
        onCancel.emplace(token, [weak, ticket] {
            postToMain([weak, ticket] {
                // The weak pointer finds nothing when the turnstile is gone, so there is nothing
                // left to cancel.
                if (auto state = weak.lock())
                    cancelWaiter(*state, ticket);
            });
        });
    });
    co_await awaiter;
}

void EngineTurnstile::cancelWaiter(const Uuid& ticket)
{
    cancelWaiter(*state_, ticket);
}

void EngineTurnstile::cancelWaiter(State& state, const Uuid& ticket)
{
    auto it = std::find_if(state.waiting.begin(), state.waiting.end(),
                           [&](const Waiter& waiter) { return waiter.ticket == ticket; });
    // A waiter already handed the turnstile or already cancelled is not in the queue, so a late
    // cancellation does nothing.
    if (it == state.waiting.end())
        return;
    // The continuation is copied before erase, because erase invalidates the iterator.
    Continuation<void> continuation = it->continuation;
    state.waiting.erase(it);
    continuation.resumeThrowing(std::make_exception_ptr(CancellationError()));
}

QCoro::Task<EngineTurnstile::Ticket> EngineTurnstile::takeTicket(std::stop_token token)
{
    // Kept by the ticket, so that a ticket outliving the turnstile still hands on to whoever waits.
    auto state = state_;
    co_await take(std::move(token));
    co_return Ticket(std::move(state));
}

void EngineTurnstile::release()
{
    release(*state_);
}

void EngineTurnstile::release(State& state)
{
    if (state.waiting.empty()) {
        // Busy is cleared only when nobody waits; otherwise the turnstile passes on without ever
        // being free, so a newcomer cannot jump the queue.
        state.busy = false;
        return;
    }
    Continuation<void> next = state.waiting.front().continuation;
    state.waiting.pop_front();
    next.resume();
}

EngineTurnstile::Ticket& EngineTurnstile::Ticket::operator=(Ticket&& other) noexcept
{
    if (this != &other) {
        // The turnstile this ticket held is handed on before the other ticket's is taken over.
        release();
        state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
}

void EngineTurnstile::Ticket::release() noexcept
{
    // The exchange makes a second release find null and do nothing.
    if (auto state = std::exchange(state_, nullptr))
        EngineTurnstile::release(*state);
}

} // namespace parlane::platform
