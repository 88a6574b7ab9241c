#pragma once
// Steps a blocking source on one worker, back to back, and feeds what it yields to a reader on the main loop, so
// the source never waits for the main loop. The reader ends the feed (cancel) to make the worker stop after its
// call in flight; the source's own stop (a token, a cancel) makes that call short.

#include "platform/async/AsyncStream.h"
#include "platform/async/Worker.h"

#include <exception>
#include <memory>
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

} // namespace parlane
