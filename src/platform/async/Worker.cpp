#include "platform/async/Worker.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <mutex>
#include <utility>

namespace parlane::platform {

namespace {
std::mutex poolMutex;
QThreadPool* pool = nullptr;
} // namespace

void startOnWorker(std::function<void()> job)
{
    const std::lock_guard lock(poolMutex);
    if (!pool) {
        // A pool of its own: jobs may block for a long time (model loads, inference) and must not starve Qt's pool.
        pool = new QThreadPool;
        pool->setMaxThreadCount(16);
        pool->setExpiryTimeout(30000);
        // Its threads end with the application object, inside main.
        qAddPostRoutine(joinWorkers);
    }
    pool->start(std::move(job));
}

void joinWorkers()
{
    QThreadPool* ending = nullptr;
    {
        const std::lock_guard lock(poolMutex);
        ending = std::exchange(pool, nullptr);
    }
    if (ending) {
        ending->waitForDone();
        delete ending;
    }
}

} // namespace parlane::platform
