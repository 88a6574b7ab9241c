#include "platform/async/Worker.h"

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace parlane::platform {

namespace {

// Threads of our own rather than Qt's pool: jobs may block for long (model loads, inference) and must not starve
// Qt's pool, and every hand-over goes through locks that thread checkers can see.
class WorkerPool {
public:
    static constexpr std::size_t kMaxThreads = 16;
    static constexpr auto kIdleExpiry = std::chrono::seconds(30);

    void start(std::function<void()> job)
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

    bool idle()
    {
        std::lock_guard lock(mutex_);
        return queue_.empty() && idle_ == live_;
    }

    // Runs what is queued, then ends every thread.
    void join()
    {
        std::list<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        std::unique_lock lock(mutex_);
        drained_.wait(lock, [this] { return live_ == 0; });
        threads.swap(threads_);
        lock.unlock();
        for (auto& thread : threads)
            if (thread.joinable())
                thread.join();
    }

private:
    void run(std::list<std::thread>::iterator self)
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
    void reapFinished()
    {
        for (auto it : finished_) {
            if (it->joinable())
                it->join();
            threads_.erase(it);
        }
        finished_.clear();
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable drained_;
    std::deque<std::function<void()>> queue_;
    std::list<std::thread> threads_;
    std::vector<std::list<std::thread>::iterator> finished_;
    std::size_t idle_ = 0;
    std::size_t live_ = 0;
    bool stopping_ = false;
};

std::mutex poolMutex;
WorkerPool* pool = nullptr;

} // namespace

void startOnWorker(std::function<void()> job)
{
    const std::lock_guard lock(poolMutex);
    if (!pool) {
        pool = new WorkerPool;
        // Its threads end with the application object, inside main.
        qAddPostRoutine(joinWorkers);
    }
    pool->start(std::move(job));
}

bool workersIdle()
{
    const std::lock_guard lock(poolMutex);
    return !pool || pool->idle();
}

void joinWorkers()
{
    WorkerPool* ending = nullptr;
    {
        const std::lock_guard lock(poolMutex);
        ending = std::exchange(pool, nullptr);
    }
    if (ending) {
        ending->join();
        delete ending;
    }
}

} // namespace parlane::platform
