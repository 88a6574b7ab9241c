#pragma once
// Catches the X protocol errors of requests sent on one connection while the trap lives, so that a refused
// request (BadAccess on a key grab, BadWindow on a vanished window) is an answer instead of Xlib's default
// handler ending the process. Main thread only; traps may nest.

struct _XDisplay;

namespace parlane::platform {

class X11ErrorTrap {
public:
    explicit X11ErrorTrap(_XDisplay* display);
    // Syncs, so that errors of the requests sent inside the trap are caught, then restores the previous handler.
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits until the server has handled every request sent so far; the first error code caught, or 0.
    int sync();
    // The first error code caught so far (without syncing), or 0.
    int error() const { return error_; }
    void clear() { error_ = 0; }

    // The process's Xlib error handler while any trap lives (an XErrorEvent*); errors of connections without a
    // trap go on to the handler that was installed before.
    static int handle(_XDisplay* display, void* event);

private:
    _XDisplay* display_;
    X11ErrorTrap* outer_;
    int error_ = 0;
};

} // namespace parlane::platform
