#pragma once
// Asks the window manager to show a top-level window on every virtual desktop (EWMH: on all desktops, sticky).
// Only the X11 platform has desktops to ask about; elsewhere this does nothing. Main thread only.

#include <memory>
#include <string>

namespace parlane::platform {

// Call before the window is mapped (each time: a withdrawn window loses its state); `window` is its X window id.
void showOnEveryDesktop(unsigned long window);

// Whether the window manager holds the window minimised now (its ICCCM WM_STATE is Iconic), asked of the X server
// rather than of Qt, which hears of it later; false off X11.
bool isIconic(unsigned long window);

// Whether the window holds the X server's keyboard focus now, asked of the server as isIconic is (the manager's
// _NET_ACTIVE_WINDOW follows the focus only later). True off X11, where Qt's word stands.
bool holdsInputFocus(unsigned long window);

// The window the window manager names active now (its _NET_ACTIVE_WINDOW), asked of the X server; 0 when it names
// none, or off X11.
unsigned long managerActiveWindow();

// A connection to the X server at `display` (an X display name; empty: none is named, which never answers), closed
// when its last copy goes; null when no server answers. Needs no Qt. Hold it until the next client has connected:
// a server whose last client leaves resets, and refuses connections while it does.
std::shared_ptr<void> openXDisplay(const std::string& display);

// Whether a compositing manager runs on the default screen (the owner of _NET_WM_CM_S<n>): only then do translucent
// windows show what is behind them. Off X11 the platform composes itself, and this answers true.
bool compositingManagerRuns();

} // namespace parlane::platform
