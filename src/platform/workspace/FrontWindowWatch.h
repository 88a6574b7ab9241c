#pragma once
// Tells of each application whose window comes to the front, as the window manager names it in the root window's
// _NET_ACTIVE_WINDOW. It hears the change among the events Qt's own connection receives (ActiveWindowChanges): no
// connection, wake-up or request of its own while nothing changes. Without a window manager that sets
// _NET_ACTIVE_WINDOW, or off X11, it tells of nothing. Main thread.

#include "platform/workspace/RunningApplication.h"

#include <functional>
#include <memory>

namespace parlane::platform {

class ActiveWindowChanges;
class X11Workspace;

class FrontWindowWatch {
public:
    // `cameToFront`: called on the main thread with the application in front, as `workspace` resolves it, once it
    // is there (the one in front when the watch starts, on the event loop's next turn), and again each time another
    // window comes to the front.
    FrontWindowWatch(X11Workspace& workspace, std::function<void(const RunningApplication&)> cameToFront);
    ~FrontWindowWatch();
    FrontWindowWatch(const FrontWindowWatch&) = delete;
    FrontWindowWatch& operator=(const FrontWindowWatch&) = delete;

    // Whether the window manager's word is heard (Qt runs on X11).
    bool watching() const;

    // Tells of the application in front again, though its window has not changed: a window that stays in front
    // from its start may have opened its terminal since it was told of (a take's start asks).
    void tellAgain();

private:
    void tell();

    X11Workspace& workspace_;
    std::function<void(const RunningApplication&)> cameToFront_;
    std::unique_ptr<ActiveWindowChanges> changes_;
    unsigned long front_ = 0;
};

} // namespace parlane::platform
