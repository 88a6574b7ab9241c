/*
 * Forwards each call to the process's WorkerPool, looked up anew through WorkerPool::shared every
 * time.
 */
#include "platform/async/Worker.h"

#include "platform/async/WorkerPool.h"

namespace parlane::platform {

void startOnWorker(std::function<void()> job)
{
    WorkerPool::shared().start(std::move(job));
}

bool workersIdle()
{
    return WorkerPool::shared().idle();
}

void joinWorkers()
{
    WorkerPool::shared().join();
}

} // namespace parlane::platform
