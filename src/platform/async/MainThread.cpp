#include "platform/async/MainThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

namespace parlane::platform {

namespace {
std::atomic<int> pendingPosts{0};

// What postToMain hands over travels through our own locked queue, not inside the Qt event: the event only carries
// the post's ticket, made and read under our lock. That keeps the hand-over visible to the thread sanitizer, which
// sees no Qt lock.
struct Post {
    std::uint64_t ticket;
    std::function<void()> fn;
};
std::mutex queueMutex;
std::deque<Post> queue;
std::uint64_t lastTicket = 0;

// Qt may discard a posted event undelivered (an application object that goes deletes the events still queued for
// it). Its post goes with it: left in the queue it would be run by the next post's event in its place, and every
// later post would then run one turn late, the last one never.
class PostEvent final : public QEvent {
public:
    explicit PostEvent(std::uint64_t ticket) : QEvent(QEvent::User), ticket_(ticket) {}
    ~PostEvent() override
    {
        std::function<void()> dropped; // what it captured goes outside the lock
        const std::lock_guard lock(queueMutex);
        if (delivered_)
            return;
        // Tickets rise along the queue.
        const auto it = std::lower_bound(queue.begin(), queue.end(), ticket_,
                                         [](const Post& post, std::uint64_t ticket) { return post.ticket < ticket; });
        if (it != queue.end() && it->ticket == ticket_) {
            dropped = std::move(it->fn);
            queue.erase(it);
            --pendingPosts;
        }
    }
    // Under queueMutex.
    std::uint64_t deliver()
    {
        delivered_ = true;
        return ticket_;
    }

private:
    std::uint64_t ticket_;
    bool delivered_ = false;
};

class MainQueue final : public QObject {
protected:
    // Runs the queued posts up to this event's own, oldest first: posts from several threads run in the order they
    // were queued even when their events arrive in another. Later events then find theirs gone.
    void customEvent(QEvent* event) override
    {
        std::uint64_t ticket = 0;
        {
            const std::lock_guard lock(queueMutex);
            ticket = static_cast<PostEvent*>(event)->deliver();
        }
        while (true) {
            std::function<void()> fn;
            {
                const std::lock_guard lock(queueMutex);
                if (queue.empty() || queue.front().ticket > ticket)
                    return;
                fn = std::move(queue.front().fn);
                queue.pop_front();
                --pendingPosts;
            }
            fn();
        }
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
    PostEvent* event = nullptr;
    {
        const std::lock_guard lock(queueMutex);
        const std::uint64_t ticket = ++lastTicket;
        queue.push_back(Post{ticket, std::move(fn)});
        ++pendingPosts;
        event = new PostEvent(ticket);
    }
    QCoreApplication::postEvent(&mainQueue(), event);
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
