#pragma once
// Steps a blocking source on one worker, back to back, and feeds what it yields to a reader on the main loop, so
// the source never waits for the main loop. The reader ends the feed (cancel) to make the worker stop after its
// call in flight; the source's own stop (a token, a cancel) makes that call short.

#include "platform/async/AsyncStream.h"
#include "platform/async/Worker.h"

#include <exception>
#include <optional>
#include <utility>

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
    auto pump = [feed, next = std::move(next)]() mutable {
        try {
            while (std::optional<T> value = next()) {
                feed.push(WorkerFed<T>{std::move(value), nullptr});
                if (feed.isEnded())
                    break;
            }
        } catch (...) {
            feed.push(WorkerFed<T>{std::nullopt, std::current_exception()});
        }
        feed.finish();
    };
    platform::startOnWorker(std::move(pump));
    return feed;
}

} // namespace parlane
