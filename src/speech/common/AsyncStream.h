#pragma once
// The package's stream of values between threads: producers yield through a
// continuation without ever waiting (the buffer is unbounded), one consumer takes
// values in order with a blocking next(). Finishing ends the stream once the
// buffered values are taken; a consumer that lets its stream go terminates it. The
// termination handler runs once, on whichever side terminates first, outside the lock.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace murmurik {

template <typename T>
class AsyncStream {
    struct State {
        std::mutex mutex;
        std::condition_variable_any ready;
        std::deque<T> values;
        bool finished = false;
        bool terminated = false;
        std::exception_ptr error;
        std::function<void()> onTermination;

        void terminate(std::unique_lock<std::mutex>& lock)
        {
            finished = true;
            if (terminated) {
                lock.unlock();
                return;
            }
            terminated = true;
            auto handler = std::move(onTermination);
            onTermination = nullptr;
            lock.unlock();
            ready.notify_all();
            if (handler)
                handler();
        }
    };

public:
    class Continuation {
    public:
        Continuation() = default;

        // False when the stream has ended; the value is then dropped.
        bool yield(T value) const
        {
            std::unique_lock lock(state_->mutex);
            if (state_->finished)
                return false;
            state_->values.push_back(std::move(value));
            lock.unlock();
            state_->ready.notify_one();
            return true;
        }
        void finish() const
        {
            std::unique_lock lock(state_->mutex);
            state_->terminate(lock);
        }
        // The reader gets the error after the values already buffered; nothing when the stream had ended.
        void finish(std::exception_ptr error) const
        {
            std::unique_lock lock(state_->mutex);
            if (!state_->finished)
                state_->error = std::move(error);
            state_->terminate(lock);
        }
        // Runs at once when the stream has already terminated.
        void setOnTermination(std::function<void()> handler) const
        {
            std::unique_lock lock(state_->mutex);
            if (!state_->terminated) {
                state_->onTermination = std::move(handler);
                return;
            }
            lock.unlock();
            if (handler)
                handler();
        }
        // Names the stream without keeping it alive.
        const void* id() const { return state_.get(); }
        explicit operator bool() const { return state_ != nullptr; }

    private:
        friend class AsyncStream;
        explicit Continuation(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    static std::pair<AsyncStream, Continuation> makeStream()
    {
        auto state = std::make_shared<State>();
        return {AsyncStream(state), Continuation(state)};
    }

    AsyncStream(AsyncStream&& other) noexcept : state_(std::move(other.state_)) {}
    AsyncStream& operator=(AsyncStream&& other) noexcept
    {
        if (this != &other) {
            terminate();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { terminate(); }

    // The next value; nothing once the stream has finished and is drained. A stream finished
    // with an error throws it once, when drained.
    std::optional<T> next() { return next(std::stop_token()); }
    // Also nothing as soon as `stop` is requested.
    std::optional<T> next(std::stop_token stop)
    {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, stop, [&] { return !state_->values.empty() || state_->finished; });
        if (state_->values.empty()) {
            if (state_->finished && state_->error)
                std::rethrow_exception(std::exchange(state_->error, nullptr));
            return std::nullopt;
        }
        T value = std::move(state_->values.front());
        state_->values.pop_front();
        return value;
    }

private:
    explicit AsyncStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void terminate()
    {
        if (!state_)
            return;
        std::unique_lock lock(state_->mutex);
        state_->terminate(lock);
    }

    std::shared_ptr<State> state_;
};

} // namespace murmurik
