#pragma once
// Tells of each application whose window comes to the front, as the window manager names it in the root window's
// _NET_ACTIVE_WINDOW. A connection of its own to the X server that only listens for changes of the root's properties,
// read on the main thread's event loop when the server writes to it: no wake-up, no request while nothing changes.
// Without a window manager that sets _NET_ACTIVE_WINDOW it tells of nothing. Main thread.

#include "platform/workspace/RunningApplication.h"

#include <functional>
#include <memory>

namespace parlane::platform {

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

    // Whether the X server's root window is watched.
    bool watching() const;

    // Tells of the application in front again, though its window has not changed: a window that stays in front
    // from its start may have opened its terminal since it was told of (a take's start asks).
    void tellAgain();

private:
    struct X11;
    void read();
    void tell();

    X11Workspace& workspace_;
    std::function<void(const RunningApplication&)> cameToFront_;
    std::unique_ptr<X11> x11_;
    unsigned long front_ = 0;
};

} // namespace parlane::platform
