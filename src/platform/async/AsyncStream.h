#pragma once
// An unbounded stream of values: producers on any thread push, one reader on the main thread awaits next().
// Copies share the same stream. finish() ends it after the buffered values; cancel() ends it at once.

#include "platform/async/Continuation.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace parlane::platform {

template <typename T>
class AsyncStream {
public:
    // How the stream ended, for onTermination.
    enum class Termination { finished, cancelled };

    AsyncStream() : state_(std::make_shared<State>()) {}

    // Adds a value; ignored once the stream has ended.
    void push(T value) const
    {
        std::optional<Continuation<std::optional<T>>> reader;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->ended)
                return;
            if (state_->reader) {
                reader = std::move(state_->reader);
                state_->reader.reset();
            } else {
                state_->buffer.push_back(std::move(value));
                return;
            }
        }
        reader->resume(std::optional<T>(std::move(value)));
    }

    // No more values: the reader gets the buffered ones, then nothing.
    void finish() const { end(Termination::finished); }
    // Ends the stream now, dropping buffered values; a waiting reader wakes with nothing.
    void cancel() const { end(Termination::cancelled); }

    // Called once when the stream ends (on the thread that ended it), or when the last copy goes away
    // unended; producers use it to stop.
    void onTermination(std::function<void(Termination)> handler) const
    {
        std::lock_guard lock(state_->mutex);
        state_->onTermination = std::move(handler);
    }

    bool isEnded() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->ended;
    }

    // The next value, or nothing once the stream has ended. A stop request on `token` cancels the stream.
    // One reader at a time, on the main thread.
    QCoro::Task<std::optional<T>> next(std::stop_token token = {}) const
    {
        auto state = state_;
        if (token.stop_requested())
            end(Termination::cancelled);
        {
            std::lock_guard lock(state->mutex);
            if (!state->buffer.empty()) {
                std::optional<T> value(std::move(state->buffer.front()));
                state->buffer.pop_front();
                co_return value;
            }
            if (state->ended)
                co_return std::nullopt;
        }
        AsyncStream self = *this;
        std::optional<std::stop_callback<std::function<void()>>> onCancel;
        auto awaiter = withContinuation<std::optional<T>>([&](Continuation<std::optional<T>> continuation) {
            {
                std::lock_guard lock(state->mutex);
                // A value or the end may have arrived between the check above and now.
                if (!state->buffer.empty()) {
                    std::optional<T> value(std::move(state->buffer.front()));
                    state->buffer.pop_front();
                    continuation.resume(std::move(value));
                    return;
                }
                if (state->ended) {
                    continuation.resume(std::nullopt);
                    return;
                }
                state->reader = continuation;
            }
            onCancel.emplace(token, [self] { self.cancel(); });
        });
        co_return co_await awaiter;
    }

private:
    struct State {
        // A stream dropped by everyone without an end counts as cancelled for its producer.
        ~State()
        {
            if (!ended && onTermination)
                onTermination(Termination::cancelled);
        }
        std::mutex mutex;
        std::deque<T> buffer;
        bool ended = false;
        std::optional<Continuation<std::optional<T>>> reader;
        std::function<void(Termination)> onTermination;
    };

    void end(Termination how) const
    {
        std::optional<Continuation<std::optional<T>>> reader;
        std::function<void(Termination)> handler;
        {
            std::lock_guard lock(state_->mutex);
            if (how == Termination::cancelled)
                state_->buffer.clear();
            if (state_->ended)
                return;
            state_->ended = true;
            reader = std::move(state_->reader);
            state_->reader.reset();
            handler = std::move(state_->onTermination);
            state_->onTermination = nullptr;
        }
        if (reader)
            reader->resume(std::nullopt);
        if (handler)
            handler(how);
    }

    std::shared_ptr<State> state_;
};

} // namespace parlane::platform
