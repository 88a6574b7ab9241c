#pragma once
// The threads that run blocking work (`onWorker`, `startOnWorker`). The program's main makes the one pool early and
// it ends last, after everything that starts jobs; the tests' and the benchmarks' mains do the same. While it lives
// it is the process's pool; starting a job with none made throws a logic error rather than making one. An object
// whose work must stay on threads of its own (the polish engine's decodes) owns a pool of another shape.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace parlane::platform {

// Threads of our own rather than Qt's pool: jobs may block for long (model loads, inference) and must not starve
// Qt's pool, and every hand-over goes through locks that thread checkers can see.
class WorkerPool {
public:
    // How many threads may run at once, and how long one waits for a job before it ends (none: as long as the pool).
    struct Shape {
        std::size_t maxThreads = 16;
        std::optional<std::chrono::seconds> idleExpiry = std::chrono::seconds(30);
    };

    // Becomes the process's pool; throws std::logic_error while another one lives.
    WorkerPool();
    // A pool of its owner's, beside the process's.
    explicit WorkerPool(Shape shape);
    // Runs what is queued, ends every thread and, the process's pool, leaves the process without one.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The process's pool; throws std::logic_error when none lives.
    static WorkerPool& shared();

    // Queues `job`; a thread is started for it while the pool may grow, and threads idle for long end. When no
    // thread can be made (a thread limit) the running ones take it in turn; with none running, the job is refused:
    // std::system_error, logged.
    void start(std::function<void()> job);
    // Runs `fn` as a job and waits for it: its value, or its exception (std::system_error when the job is refused).
    // Never from a thread of the same pool, which may have no other thread to run it.
    template <typename F>
    std::invoke_result_t<F> call(F fn)
    {
        // The job holds the task: it may be let go on the worker after the caller went on.
        auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(fn));
        auto outcome = task->get_future();
        start([task] { (*task)(); });
        return outcome.get();
    }
    // True when no job is queued or running.
    bool idle();
    // Waits for every job started so far (and those they start) and ends the threads; a later job starts new ones.
    void join();

private:
    void run(std::list<std::thread>::iterator self);
    void reapFinished();

    const Shape shape_;
    bool isProcessPool_ = false;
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
