#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace parlane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The loop of both waits: bounded by `work` when given, else by `waitLimit`.
::testing::AssertionResult turnUntil(const std::function<bool()>& done, std::string_view what, DeferredDeletes deletes,
                                     std::optional<WorkBound> work)
{
    // A condition that already holds turns nothing, so no event can undo it before the caller looks.
    if (done())
        return ::testing::AssertionSuccess();
    const auto start = Clock::now();
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (deletes == DeferredDeletes::run)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            return ::testing::AssertionSuccess();
        // Only the plain wait uses the fixed limit; a wait on work is bounded by WorkBound alone.
        if (!work && Clock::now() > start + waitLimit)
            return ::testing::AssertionFailure()
                << "waited " << waitLimit.count() << " s for " << what << ", and it never came";
        if (work && work->expired())
            return ::testing::AssertionFailure()
                << "waited " << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count()
                << " s for " << what << ", and it never came: " << work->reached();
        // Worker threads change what `done` reads without posting an event: give them the core a moment.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace

::testing::AssertionResult waitUntil(const std::function<bool()>& done, std::string_view what, DeferredDeletes deletes)
{
    return turnUntil(done, what, deletes, std::nullopt);
}

::testing::AssertionResult waitUntilWorking(const std::function<bool()>& done, std::string_view what,
                                            DeferredDeletes deletes, std::chrono::milliseconds ceiling)
{
    // The calling thread is left out, so its own turning of this loop never counts as work that
    // keeps the wait alive.
    return turnUntil(done, what, deletes, WorkBound(::getpid(), ::gettid(), waitLimit, ceiling));
}

std::chrono::nanoseconds workOf(long pid, long except)
{
    // Threads that ended take their time with them: a look compares with the one before only while it grows.
    std::chrono::nanoseconds work{0};
    std::error_code error;
    const std::string skipped = std::to_string(except);
    // An unreadable task folder leaves `error` set and the loop empty, so the sum is zero.
    for (const auto& thread : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        if (thread.path().filename() == skipped)
            continue;
        std::string name;
        std::getline(std::ifstream(thread.path() / "comm"), name);
        if (name == standInThreadName)
            continue;
        long long onProcessor = 0;
        // The first field of schedstat is the thread's time on a processor, in nanoseconds.
        if (std::ifstream(thread.path() / "schedstat") >> onProcessor)
            work += std::chrono::nanoseconds(onProcessor);
    }
    return work;
}

WorkBound::WorkBound(long pid, long except, std::chrono::milliseconds limit, std::chrono::milliseconds ceiling)
    : pid_(pid), except_(except), limit_(limit), ceiling_(ceiling), start_(Clock::now()), lookedAt_(start_),
      work_(workOf(pid, except)), end_(start_ + limit)
{
}

bool WorkBound::expired()
{
    const auto now = Clock::now();
    if (now - lookedAt_ >= std::chrono::seconds(1)) {
        const auto work = workOf(pid_, except_);
        // Growth of at least 1% of the elapsed time counts as work: 2 s since the last look needs
        // 20 ms more processor time to move end_ to now + limit_.
        if (work - work_ >= (now - lookedAt_) / 100)
            end_ = now + limit_;
        lookedAt_ = now;
        work_ = work;
    }
    // The earlier bound wins, so steady work still ends at start_ + ceiling_.
    return now > std::min(end_, start_ + ceiling_);
}

void WorkBound::progressed()
{
    start_ = Clock::now();
    // end_ never moves earlier: an end set by recent work that lies past start_ + limit_ is kept.
    end_ = std::max(end_, start_ + limit_);
}

std::string WorkBound::reached() const
{
    // An end_ short of the ceiling means the limit was the bound that ran out.
    if (end_ < start_ + ceiling_)
        return "nothing worked for the last " + shownBound(limit_);
    return "the work went on, but a wait on work ends at its ceiling of " + shownBound(ceiling_);
}

std::string shownBound(std::chrono::milliseconds bound)
{
    // 30000 ms shows as "30 s"; 1500 ms stays "1500 ms".
    if (bound.count() % 1000 == 0)
        return std::to_string(bound.count() / 1000) + " s";
    return std::to_string(bound.count()) + " ms";
}

void turnMainLoopFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace parlane::testing
