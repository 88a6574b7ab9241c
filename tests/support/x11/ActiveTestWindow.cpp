/*
 * Sets up the scene step by step (X connection, window manager and test window, then activation)
 * and records the first step that fails in fault_. keepsFocus and click read and drive the server
 * through the test client's display.
 */
#include "support/x11/ActiveTestWindow.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace parlane::testing {

// target is built from peer's pid and window, which is valid because peer is declared, and so
// constructed, before target.
ActiveTestWindow::ActiveTestWindow() : target{pid_t(peer.pid()), peer.window(), "ParlanePeer"}
{
    if (!client.connected())
        fault_ = "no X server answers";
    else if (!windowManager.started() || !peer.started())
        fault_ = "the window manager or the test window did not start";
    else {
        workspace.activate(target);
        // The window manager must report "activated", and the workspace must then agree that the
        // target is active.
        if (windowManager.waitFor("activated").empty() || !workspace.isActive(target))
            fault_ = "the test window was not made active";
    }
}

bool ActiveTestWindow::keepsFocus()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    // Focus is kept only when the workspace still reports the target as active and X gives the
    // input focus to the peer's window.
    return workspace.isActive(target) && focus == peer.window();
}

void ActiveTestWindow::click(int x, int y)
{
    // Screen -1 selects the current screen; a press and a release make one click. XSync waits
    // until the server has handled both.
    XTestFakeMotionEvent(display(), -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display(), 1, True, CurrentTime);
    XTestFakeButtonEvent(display(), 1, False, CurrentTime);
    XSync(display(), False);
}

} // namespace parlane::testing
