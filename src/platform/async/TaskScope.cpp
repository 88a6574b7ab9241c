#include "platform/async/TaskScope.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace parlane::platform {

TaskScope::~TaskScope()
{
    lifetime_.end();
    cancel();
}

void TaskScope::add(detail::KeptTask kept)
{
    prune();
    if (std::ranges::any_of(kept_, [&](const detail::KeptTask& task) { return task.id == kept.id; }))
        return;
    if (closed_)
        kept.cancel();
    kept_.push_back(std::move(kept));
}

void TaskScope::prune()
{
    std::erase_if(kept_, [](const detail::KeptTask& kept) { return kept.finished(); });
}

void TaskScope::cancel()
{
    // A copy: a task that hears its cancellation may start or keep another.
    const auto kept = kept_;
    for (const auto& task : kept)
        task.cancel();
}

QCoro::Task<void> TaskScope::close()
{
    const auto guard = lifetime_.guard();
    closed_ = true;
    while (true) {
        prune();
        if (kept_.empty())
            co_return;
        cancel();
        // Named first: g++ 12 destroys temporaries inside a co_await expression twice.
        auto ended = kept_.front().ended();
        co_await std::move(ended);
        if (!guard)
            co_return;
    }
}

std::size_t TaskScope::running() const
{
    return static_cast<std::size_t>(
        std::ranges::count_if(kept_, [](const detail::KeptTask& kept) { return !kept.finished(); }));
}

} // namespace parlane::platform
