#include "platform/async/Worker.h"

#include <QThreadPool>

namespace parlane::platform {

void startOnWorker(std::function<void()> job)
{
    // A pool of its own: jobs may block for a long time (model loads, inference) and must not starve Qt's pool.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(16);
        p->setExpiryTimeout(30000);
        return p;
    }();
    pool->start(std::move(job));
}

} // namespace parlane::platform
