#include "platform/async/WorkerPool.h"

#include "platform/base/SharedInstance.h"
#include "platform/log/Logger.h"

#include <fmt/format.h>

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace parlane::platform {

namespace {

SharedInstance<WorkerPool> processPool{"The worker pool"};

const Logger& poolLog()
{
    static const Logger log("async");
    return log;
}

} // namespace

WorkerPool::WorkerPool() : WorkerPool(Shape{})
{
    if (processPool.find())
        throw std::logic_error("a second worker pool is made while one lives");
    processPool.set(this);
    isProcessPool_ = true;
}

WorkerPool::WorkerPool(Shape shape) : shape_(shape)
{
}

WorkerPool::~WorkerPool()
{
    join();
    if (isProcessPool_)
        processPool.set(nullptr);
}

WorkerPool& WorkerPool::shared()
{
    return processPool.get();
}

void WorkerPool::start(std::function<void()> job)
{
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(job));
    // Every queued job needs an idle thread; start one while the pool may grow.
    if (queue_.size() <= idle_ || live_ >= shape_.maxThreads) {
        ready_.notify_one();
        return;
    }
    reapFinished();
    threads_.emplace_back();
    const auto self = std::prev(threads_.end());
    try {
        *self = std::thread([this, self] { run(self); });
        // Counted once it exists (it waits for this lock before it runs): a pool that ends waits for no other.
        ++live_;
        return;
    } catch (const std::system_error& error) {
        // A thread limit.
        threads_.erase(self);
        const std::size_t running = live_;
        std::function<void()> refused;
        if (running == 0) {
            refused = std::move(queue_.back());
            queue_.pop_back();
        } else {
            ready_.notify_one();
        }
        lock.unlock();
        if (running > 0) {
            poolLog().warning(
                fmt::format("cannot start another worker thread ({}); the {} running take the job in turn",
                            error.what(), running));
            return;
        }
        poolLog().error(fmt::format("cannot start a worker thread ({}); the job is refused", error.what()));
        refused = nullptr; // what it holds goes outside the lock
        throw;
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
        const auto ready = [this] { return stopping_ || !queue_.empty(); };
        bool woken = true;
        if (shape_.idleExpiry)
            woken = ready_.wait_for(lock, *shape_.idleExpiry, ready);
        else
            ready_.wait(lock, ready);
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
