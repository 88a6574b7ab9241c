#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <thread>

namespace parlane::testing {

::testing::AssertionResult waitUntil(const std::function<bool()>& done, std::string_view what, DeferredDeletes deletes)
{
    // A condition that already holds turns nothing, so no event can undo it before the caller looks.
    if (done())
        return ::testing::AssertionSuccess();
    const auto limit = std::chrono::steady_clock::now() + waitLimit;
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (deletes == DeferredDeletes::run)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() > limit)
            return ::testing::AssertionFailure()
                << "waited " << waitLimit.count() << " s for " << what << ", and it never came";
        // Worker threads change what `done` reads without posting an event: give them the core a moment.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void turnMainLoopFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace parlane::testing
