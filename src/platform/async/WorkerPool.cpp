#include "platform/async/WorkerPool.h"

#include "platform/base/SharedInstance.h"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace parlane::platform {

namespace {

constexpr std::size_t kMaxThreads = 16;
constexpr auto kIdleExpiry = std::chrono::seconds(30);

SharedInstance<WorkerPool> processPool{"The worker pool"};

} // namespace

WorkerPool::WorkerPool()
{
    if (processPool.find())
        throw std::logic_error("a second worker pool is made while one lives");
    processPool.set(this);
}

WorkerPool::~WorkerPool()
{
    join();
    processPool.set(nullptr);
}

WorkerPool& WorkerPool::shared()
{
    return processPool.get();
}

void WorkerPool::start(std::function<void()> job)
{
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    // Every queued job needs an idle thread; start one while the pool may grow.
    if (queue_.size() > idle_ && live_ < kMaxThreads) {
        reapFinished();
        ++live_;
        threads_.emplace_back();
        auto self = std::prev(threads_.end());
        *self = std::thread([this, self] { run(self); });
    } else {
        ready_.notify_one();
    }
}

bool WorkerPool::idle()
{
    std::lock_guard lock(mutex_);
    return queue_.empty() && idle_ == live_;
}

void WorkerPool::join()
{
    std::list<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return live_ == 0; });
    // Every thread has left its loop: the finished ones are all in the list taken here.
    threads.swap(threads_);
    finished_.clear();
    stopping_ = false;
    lock.unlock();
    for (auto& thread : threads)
        if (thread.joinable())
            thread.join();
}

void WorkerPool::run(std::list<std::thread>::iterator self)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        const bool woken = ready_.wait_for(lock, kIdleExpiry, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (!queue_.empty()) {
            auto job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            job();
            job = nullptr; // what the job captured goes before the lock is taken again
            lock.lock();
            continue;
        }
        if (stopping_ || !woken)
            break;
    }
    --live_;
    finished_.push_back(self);
    drained_.notify_all();
}

// Joins threads that have left their loop (they are at most finishing their return).
void WorkerPool::reapFinished()
{
    for (auto it : finished_) {
        if (it->joinable())
            it->join();
        threads_.erase(it);
    }
    finished_.clear();
}

} // namespace parlane::platform
