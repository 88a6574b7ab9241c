/*
 * Reports each window that newly becomes the active one, passing its running application to the
 * callback. Active-window changes call tell(), which skips a repeat of the last reported window.
 * An inotify watch on the pseudo-terminal folder notices new terminals. After kAfterANewTerminal
 * it forgets the last window, so the same window is reported again. Timers and the notifier's slot
 * use changes_ as their context.
 */
#include "platform/workspace/FrontWindowWatch.h"

#include "platform/workspace/ActiveWindowChanges.h"
#include "platform/workspace/Workspace.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace parlane::platform {

FrontWindowWatch::FrontWindowWatch(X11Workspace& workspace, std::function<void(const RunningApplication&)> cameToFront,
                                   const std::filesystem::path& terminals)
    : workspace_(workspace), cameToFront_(std::move(cameToFront)),
      changes_(std::make_unique<ActiveWindowChanges>(nullptr, [this](unsigned long) { tell(); }))
{
    if (!watching())
        return;
    // Reports the window already in front once the event loop runs.
    QTimer::singleShot(0, changes_.get(), [this] { tell(); });
    // The kernel makes a node in /dev/pts for each pseudo-terminal as its master is opened.
    newTerminals_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (newTerminals_ >= 0 && ::inotify_add_watch(newTerminals_, terminals.c_str(), IN_CREATE) < 0) {
        ::close(newTerminals_);
        newTerminals_ = -1;
    }
    if (newTerminals_ < 0)
        return;
    terminalsHeard_ = std::make_unique<QSocketNotifier>(newTerminals_, QSocketNotifier::Read);
    QObject::connect(terminalsHeard_.get(), &QSocketNotifier::activated, changes_.get(), [this] { terminalsMade(); });
}

FrontWindowWatch::~FrontWindowWatch()
{
    // The notifier goes before the descriptor it watches is closed.
    terminalsHeard_.reset();
    if (newTerminals_ >= 0)
        ::close(newTerminals_);
}

void FrontWindowWatch::terminalsMade()
{
    alignas(inotify_event) char events[4096];
    // Drains every queued event until the nonblocking read returns 0 or fails with anything but
    // EINTR. Only the fact that a terminal was made matters.
    for (ssize_t read = 1; read > 0 || (read < 0 && errno == EINTR);)
        read = ::read(newTerminals_, events, sizeof events);
    // A burst of new terminals within the delay leads to a single tellAgain.
    if (std::exchange(tellPending_, true))
        return;
    QTimer::singleShot(kAfterANewTerminal, changes_.get(), [this] {
        tellPending_ = false;
        tellAgain();
    });
}

bool FrontWindowWatch::watching() const
{
    return changes_->listening();
}

void FrontWindowWatch::tellAgain()
{
    if (!watching())
        return;
    // Clearing front_ lets tell report the same window again.
    front_ = 0;
    tell();
}

void FrontWindowWatch::tell()
{
    // A window manager may set the same window again; only another one is news.
    const unsigned long window = workspace_.activeWindow();
    if (window == 0 || window == front_)
        return;
    front_ = window;
    // The callback runs only when the frontmost application's window is the active one.
    if (const std::optional<RunningApplication> app = workspace_.frontmostApplication(); app && app->window == window)
        cameToFront_(*app);
}

} // namespace parlane::platform
