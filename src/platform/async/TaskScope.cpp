#include "platform/async/TaskScope.h"

#include "platform/async/MainThread.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace parlane::platform {

namespace {
// The installations in the order made; the latest is the installed one. Each leaves, in whatever order they go.
std::vector<TaskScope*>& installations() // main thread
{
    static std::vector<TaskScope*> scopes;
    return scopes;
}
} // namespace

void detail::keepInApplicationScope(KeptTask task)
{
    // Scopes live on the main thread, where tasks start.
    if (!isMainThread())
        return;
    if (auto* scope = TaskScope::installed())
        scope->add(std::move(task));
}

TaskScope::Installation::Installation(TaskScope& scope) : scope_(&scope)
{
    installations().push_back(&scope);
}

TaskScope::Installation::~Installation()
{
    auto& scopes = installations();
    if (const auto it = std::ranges::find(scopes, scope_); it != scopes.end())
        scopes.erase(it);
}

TaskScope* TaskScope::installed()
{
    const auto& scopes = installations();
    return scopes.empty() ? nullptr : scopes.back();
}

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
