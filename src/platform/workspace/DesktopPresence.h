#pragma once
// Asks the window manager to show a top-level window on every virtual desktop (EWMH: on all desktops, sticky).
// Only the X11 platform has desktops to ask about; elsewhere this does nothing. Main thread only.

namespace parlane::platform {

// Call before the window is mapped (each time: a withdrawn window loses its state); `window` is its X window id.
void showOnEveryDesktop(unsigned long window);

// Whether the window carries that request (for tests).
bool showsOnEveryDesktop(unsigned long window);

} // namespace parlane::platform
