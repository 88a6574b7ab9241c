#pragma once
// The threads that run blocking work (`onWorker`, `startOnWorker`). The program's main makes the one pool early and
// it ends last, after everything that starts jobs; the tests' and the benchmarks' mains do the same. While it lives
// it is the process's pool; starting a job with none made throws a logic error rather than making one.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace parlane::platform {

// Threads of our own rather than Qt's pool: jobs may block for long (model loads, inference) and must not starve
// Qt's pool, and every hand-over goes through locks that thread checkers can see.
class WorkerPool {
public:
    // Becomes the process's pool; throws std::logic_error while another one lives.
    WorkerPool();
    // Runs what is queued, ends every thread and leaves the process without a pool.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The process's pool; throws std::logic_error when none lives.
    static WorkerPool& shared();

    // Queues `job`; a thread is started for it while the pool may grow, and threads idle for long end. When no
    // thread can be made (a thread limit) the running ones take it in turn; with none running, the job is refused:
    // std::system_error, logged.
    void start(std::function<void()> job);
    // True when no job is queued or running.
    bool idle();
    // Waits for every job started so far (and those they start) and ends the threads; a later job starts new ones.
    void join();

private:
    void run(std::list<std::thread>::iterator self);
    void reapFinished();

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

} // namespace parlane::platform
