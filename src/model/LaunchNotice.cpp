/*
 * Keeps start-up notices in one process-wide deque behind a mutex. append adds at the back, next
 * takes from the front, and putBack returns a notice to the front so that it comes out first
 * again.
 */
#include "model/LaunchNotice.h"

#include <deque>
#include <mutex>

namespace parlane {

namespace {

struct Queue {
    std::mutex lock;
    std::deque<LaunchNotice> pending;
};

Queue& queue()
{
    // Allocated once and never deleted, so the queue stays usable even during static destruction.
    static Queue* instance = new Queue;
    return *instance;
}

} // namespace

void LaunchNotice::append(LaunchNotice notice)
{
    auto& q = queue();
    std::lock_guard guard(q.lock);
    q.pending.push_back(std::move(notice));
}

std::optional<LaunchNotice> LaunchNotice::next()
{
    auto& q = queue();
    std::lock_guard guard(q.lock);
    if (q.pending.empty())
        return std::nullopt;
    LaunchNotice first = std::move(q.pending.front());
    q.pending.pop_front();
    return first;
}

void LaunchNotice::putBack(LaunchNotice notice)
{
    auto& q = queue();
    std::lock_guard guard(q.lock);
    q.pending.push_front(std::move(notice));
}

} // namespace parlane
