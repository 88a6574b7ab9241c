#include "platform/async/EngineTurnstile.h"

#include "platform/async/CancellationError.h"
#include "platform/async/MainThread.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace parlane::platform {

EngineTurnstile::EngineTurnstile() : state_(std::make_shared<State>()) {}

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
        if (token.stop_requested()) {
            cancelWaiter(ticket);
            return;
        }
        // The stop request may come from any thread; the queue is touched on the main thread only.
        onCancel.emplace(token, [weak, ticket] {
            postToMain([weak, ticket] {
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
    if (it == state.waiting.end())
        return;
    Continuation<void> continuation = it->continuation;
    state.waiting.erase(it);
    continuation.resumeThrowing(std::make_exception_ptr(CancellationError()));
}

void EngineTurnstile::release()
{
    if (state_->waiting.empty()) {
        state_->busy = false;
        return;
    }
    Continuation<void> next = state_->waiting.front().continuation;
    state_->waiting.pop_front();
    next.resume();
}

} // namespace parlane::platform
