#pragma once
// Steps a blocking source on one worker, back to back, and feeds what it yields to a reader on the main loop, so
// the source never waits for the main loop. The reader ends the feed (cancel) to make the worker stop after its
// call in flight; the source's own stop (a token, a cancel) makes that call short.

#include "platform/async/AsyncStream.h"
#include "platform/async/Continuation.h"
#include "platform/async/Worker.h"

#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace parlane {

template <typename T>
struct WorkerFed {
    std::optional<T> value;
    std::exception_ptr failure; // the source failed: the last item
};

// Calls `next()` (returning std::optional<T>) until it gives nothing, throws, or the reader ends the feed.
template <typename T, typename Next>
platform::AsyncStream<WorkerFed<T>> feedFromWorker(Next next)
{
    platform::AsyncStream<WorkerFed<T>> feed;
    auto pump = [feed, source = std::make_shared<Next>(std::move(next))]() mutable {
        std::exception_ptr failure;
        try {
            while (std::optional<T> value = (*source)()) {
                feed.push(WorkerFed<T>{std::move(value), nullptr});
                if (feed.isEnded())
                    break;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // What the source holds (a model's generation) goes before the reader learns of the end.
        source.reset();
        if (failure)
            feed.push(WorkerFed<T>{std::nullopt, failure});
        feed.finish();
    };
    platform::startOnWorker(std::move(pump));
    return feed;
}

// What a batch feed hands the reader in one turn: every value the source gave since the last turn, in order, then
// its failure or its end when that came.
template <typename T>
struct WorkerBatch {
    std::vector<T> values;
    std::exception_ptr failure; // the source failed after `values`
    bool ended = false;         // nothing follows
};

// Like feedFromWorker, but the reader takes what has gathered in one main-loop turn, and the worker wakes the main
// loop at most once a frame while values stream (its first value and its end wake it at once): a fast source then
// costs the main loop a turn per frame, not one per value.
template <typename T>
class WorkerBatchFeed {
public:
    // The shortest time between two turns a stream of values wakes the reader for.
    static constexpr std::chrono::milliseconds frame{16};

    // Calls `next()` (returning std::optional<T>) until it gives nothing, throws, has given `limit` values, or the
    // reader ends the feed. The limit's last value ends the feed at once, without waiting for the frame.
    template <typename Next>
    static WorkerBatchFeed start(Next next, int limit = std::numeric_limits<int>::max())
    {
        WorkerBatchFeed feed;
        auto pump = [state = feed.state_, source = std::make_shared<Next>(std::move(next)), limit]() mutable {
            std::exception_ptr failure;
            try {
                for (int given = 0; given < limit; ++given) {
                    std::optional<T> value = (*source)();
                    if (!value || !state->add(std::move(*value), given + 1 == limit))
                        break;
                }
            } catch (...) {
                failure = std::current_exception();
            }
            // What the source holds (a model's generation) goes before the reader learns of the end.
            source.reset();
            state->end(std::move(failure));
        };
        platform::startOnWorker(std::move(pump));
        return feed;
    }

    // What has gathered since the last call, once there is some (or the end); nothing once the feed was cancelled.
    // A stop request on `token` cancels the feed. One reader at a time, on the main thread.
    QCoro::Task<std::optional<WorkerBatch<T>>> next(std::stop_token token = {}) const
    {
        auto state = state_;
        if (token.stop_requested())
            state->cancel();
        if (auto batch = state->take())
            co_return batch;
        if (state->isOver())
            co_return std::nullopt;
        std::optional<std::stop_callback<std::function<void()>>> onCancel;
        auto awaiter = platform::withContinuation<void>([&](platform::Continuation<void> continuation) {
            if (!state->wait(continuation))
                return;
            onCancel.emplace(token, [state] { state->cancel(); });
        });
        co_await awaiter;
        co_return state->take();
    }

    // Ends the feed: the worker stops after its call in flight, and what gathered is dropped.
    void cancel() const { state_->cancel(); }

private:
    using Instant = std::chrono::steady_clock::time_point;

    struct State : std::enable_shared_from_this<State> {
        std::mutex mutex;
        WorkerBatch<T> gathered;
        bool cancelled = false;
        bool taken = false; // the end has been handed over
        std::optional<platform::Continuation<void>> reader;
        std::optional<Instant> lastTurn; // when the reader was last woken for values
        bool timerArmed = false;

        // False once the reader has cancelled: the worker stops. The last value (the end follows at once) never
        // waits for the frame.
        bool add(T value, bool last)
        {
            std::optional<platform::Continuation<void>> wake;
            {
                std::lock_guard lock(mutex);
                if (cancelled)
                    return false;
                gathered.values.push_back(std::move(value));
                // Within a frame of the last turn the reader's timer wakes it (see wait); without one armed, this does.
                if (reader) {
                    const auto now = std::chrono::steady_clock::now();
                    if (last || !timerArmed || !lastTurn || now - *lastTurn >= frame) {
                        lastTurn = now;
                        wake = std::move(reader);
                        reader.reset();
                    }
                }
            }
            if (wake)
                wake->resume();
            return true;
        }

        // The frame's timer: wakes the reader for what gathered meanwhile.
        void turn()
        {
            std::optional<platform::Continuation<void>> wake;
            {
                std::lock_guard lock(mutex);
                timerArmed = false;
                if (!reader || gathered.values.empty())
                    return;
                lastTurn = std::chrono::steady_clock::now();
                wake = std::move(reader);
                reader.reset();
            }
            wake->resume();
        }

        void end(std::exception_ptr failure)
        {
            std::optional<platform::Continuation<void>> wake;
            {
                std::lock_guard lock(mutex);
                gathered.failure = std::move(failure);
                gathered.ended = true;
                wake = std::move(reader);
                reader.reset();
            }
            if (wake)
                wake->resume();
        }

        void cancel()
        {
            std::optional<platform::Continuation<void>> wake;
            WorkerBatch<T> dropped; // what it holds goes outside the lock
            {
                std::lock_guard lock(mutex);
                cancelled = true;
                dropped = std::exchange(gathered, {});
                wake = std::move(reader);
                reader.reset();
            }
            if (wake)
                wake->resume();
        }

        // Cancelled, or its end handed over.
        bool isOver()
        {
            std::lock_guard lock(mutex);
            return cancelled || taken;
        }

        // The reader waits unless something is there already; false when it was (the continuation resumed). Within
        // a frame of the last turn, a timer on the main loop ends the frame, so a value never waits for the next.
        bool wait(const platform::Continuation<void>& continuation)
        {
            std::optional<std::chrono::milliseconds> rest;
            bool ready = false;
            {
                std::lock_guard lock(mutex);
                // Something may have come between the check in next() and now.
                ready = cancelled || taken || gathered.ended || !gathered.values.empty();
                if (!ready) {
                    reader = continuation;
                    const auto now = std::chrono::steady_clock::now();
                    if (lastTurn && now - *lastTurn < frame && !timerArmed) {
                        timerArmed = true;
                        rest = std::chrono::ceil<std::chrono::milliseconds>(*lastTurn + frame - now);
                    }
                }
            }
            if (ready) {
                continuation.resume();
                return false;
            }
            if (rest)
                QTimer::singleShot(*rest, Qt::PreciseTimer, [self = this->shared_from_this()] { self->turn(); });
            return true;
        }

        std::optional<WorkerBatch<T>> take()
        {
            std::lock_guard lock(mutex);
            if (cancelled || taken || (!gathered.ended && gathered.values.empty()))
                return std::nullopt;
            taken = gathered.ended;
            return std::exchange(gathered, {});
        }
    };

    WorkerBatchFeed() : state_(std::make_shared<State>()) {}

    std::shared_ptr<State> state_;
};

} // namespace parlane
