#include "platform/async/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace parlane::platform {

namespace {
std::atomic<int> pendingPosts{0};
}

void postToMain(std::function<void()> fn)
{
    auto* app = QCoreApplication::instance();
    Q_ASSERT(app);
    ++pendingPosts;
    QMetaObject::invokeMethod(
        app,
        [fn = std::move(fn)] {
            --pendingPosts;
            fn();
        },
        Qt::QueuedConnection);
}

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void drainMainQueue()
{
    // Each pass may post more resumptions (a resumed coroutine resuming another); stop when none are left.
    for (int pass = 0; pass < 10000; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (pendingPosts.load() == 0)
            return;
    }
}

} // namespace parlane::platform
