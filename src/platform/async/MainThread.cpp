#include "platform/async/MainThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <atomic>
#include <deque>
#include <mutex>

namespace parlane::platform {

namespace {
std::atomic<int> pendingPosts{0};

// What postToMain hands over travels through our own locked queue, not inside the Qt event: the event only says
// "one more is queued". That keeps the hand-over visible to the thread sanitizer, which sees no Qt lock.
std::mutex queueMutex;
std::deque<std::function<void()>> queue;

class MainQueue final : public QObject {
protected:
    void customEvent(QEvent*) override
    {
        std::function<void()> fn;
        {
            const std::lock_guard lock(queueMutex);
            if (queue.empty())
                return;
            fn = std::move(queue.front());
            queue.pop_front();
            --pendingPosts;
        }
        fn();
    }
};

// Lives on the main thread for the life of the process; a QObject, no thread of its own.
MainQueue& mainQueue()
{
    static MainQueue* receiver = [] {
        auto* made = new MainQueue;
        made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return *receiver;
}
} // namespace

void postToMain(std::function<void()> fn)
{
    Q_ASSERT(QCoreApplication::instance());
    {
        const std::lock_guard lock(queueMutex);
        queue.push_back(std::move(fn));
        ++pendingPosts;
    }
    // One event per post, in posting order, so each event runs the oldest queued function.
    QCoreApplication::postEvent(&mainQueue(), new QEvent(QEvent::User));
}

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool mainQueueIdle()
{
    return pendingPosts.load() == 0;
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
