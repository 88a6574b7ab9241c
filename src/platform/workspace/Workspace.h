#pragma once
// The running applications as the desktop shows them: which one is in front, bringing one to the front,
// and whether one is this process. On X11 the front application is the window that EWMH's
// _NET_ACTIVE_WINDOW names (its process as the X server knows it, else from _NET_WM_PID), or, without a running window
// manager that sets it, the top-level window holding the input focus.

#include "platform/workspace/RunningApplication.h"

#include <memory>
#include <optional>

namespace parlane::platform {

class Workspace {
public:
    virtual ~Workspace() = default;

    // The application in front; none when nothing is known.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Asks for the application's window to come to the front with the keyboard focus (the window manager
    // may refuse or take its time).
    virtual void activate(const RunningApplication& app) = 0;
    // True when the application's window is the active one now.
    virtual bool isActive(const RunningApplication& app) = 0;

    // True when the application is this process.
    static bool isCurrentProcess(const RunningApplication& app);
};

// The workspace of the X server at $DISPLAY, over a connection of its own that closes with it.
class X11Workspace final : public Workspace {
public:
    X11Workspace();
    ~X11Workspace() override;

    bool connected() const;
    std::optional<RunningApplication> frontmostApplication() override;
    void activate(const RunningApplication& app) override;
    bool isActive(const RunningApplication& app) override;

    // The active top-level window now (0 when none).
    unsigned long activeWindow();

private:
    struct X11;
    std::unique_ptr<X11> x11_;
};

} // namespace parlane::platform
