/*
 * Asks the X server about windows, and asks it to change them, through Qt's own Xlib connection.
 * items reads a 32-bit property, and the others build on it: showOnEveryDesktop rewrites
 * _NET_WM_DESKTOP and _NET_WM_STATE, while isIconic, managerActiveWindow and the compositing check
 * only read. Off the xcb platform, each of these calls returns a fixed answer without asking
 * anything. openXDisplay alone opens a separate connection of its own.
 */
#include "platform/workspace/DesktopPresence.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <string>
#include <vector>

namespace parlane::platform {

namespace {

// Qt's own connection: our requests reach the server in order with Qt's map request.
::Display* qtDisplay()
{
    // Any other platform gets no display, so each caller falls back to its off-X11 answer.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// This is EWMH's _NET_WM_DESKTOP value for a window shown on all desktops.
constexpr unsigned long kAllDesktops = 0xFFFFFFFF;

// A property's 32-bit items (Xlib hands them as longs); empty when the window has none of that type.
std::vector<unsigned long> items(::Display* display, Window window, const char* name, Atom type, long most)
{
    Atom got = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    // `most` counts 32-bit items. A property of another format, or one that could not be read,
    // leaves `values` empty.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, most, False, type, &got, &format,
                           &count, &after, &data) == Success &&
        data && format == 32)
        values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    // Xlib may hand data back even when the format is not 32, so it is freed whenever it is set.
    if (data)
        XFree(data);
    return values;
}

std::vector<Atom> states(::Display* display, Window window)
{
    // At most 64 state atoms are read.
    const auto values = items(display, window, "_NET_WM_STATE", XA_ATOM, 64);
    return {values.begin(), values.end()};
}

} // namespace

void showOnEveryDesktop(unsigned long window)
{
    ::Display* display = qtDisplay();
    if (!display || !window)
        return;
    // Held as an unsigned long, because Xlib takes format-32 items as longs.
    const unsigned long all = kAllDesktops;
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&all), 1);
    const Atom sticky = XInternAtom(display, "_NET_WM_STATE_STICKY", False);
    auto atoms = states(display, window);
    // Sticky is appended only when absent, so repeated calls before each map add it once.
    if (std::find(atoms.begin(), atoms.end(), sticky) == atoms.end()) {
        atoms.push_back(sticky);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
    }
    XFlush(display);
}

bool isIconic(unsigned long window)
{
    ::Display* display = qtDisplay();
    if (!display || !window)
        return false;
    // WM_STATE's type is its own atom, and its first item is the state.
    const auto state = items(display, window, "WM_STATE", XInternAtom(display, "WM_STATE", False), 2);
    return !state.empty() && state[0] == IconicState;
}

bool holdsInputFocus(unsigned long window)
{
    ::Display* display = qtDisplay();
    if (!display || !window)
        return true;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus == window;
}

unsigned long managerActiveWindow()
{
    ::Display* display = qtDisplay();
    if (!display)
        return 0;
    const auto active = items(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
    // Anything other than exactly one window reads as none.
    return active.size() == 1 ? active[0] : 0;
}

bool compositingManagerRuns()
{
    ::Display* display = qtDisplay();
    // On xcb with no display this answers false; elsewhere it answers true.
    if (!display)
        return QGuiApplication::platformName() != QStringLiteral("xcb");
    // For screen 0 the name is "_NET_WM_CM_S0".
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
}

std::shared_ptr<void> openXDisplay(const std::string& display)
{
    if (display.empty())
        return nullptr;
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection)
        return nullptr;
    return {connection, [](void* held) { XCloseDisplay(static_cast<Display*>(held)); }};
}

} // namespace parlane::platform
