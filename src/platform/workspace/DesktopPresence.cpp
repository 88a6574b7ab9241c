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
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

constexpr unsigned long kAllDesktops = 0xFFFFFFFF;

std::vector<Atom> states(::Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32)
        atoms.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
    if (data)
        XFree(data);
    return atoms;
}

} // namespace

void showOnEveryDesktop(unsigned long window)
{
    ::Display* display = qtDisplay();
    if (!display || !window)
        return;
    const unsigned long all = kAllDesktops;
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&all), 1);
    const Atom sticky = XInternAtom(display, "_NET_WM_STATE_STICKY", False);
    auto atoms = states(display, window);
    if (std::find(atoms.begin(), atoms.end(), sticky) == atoms.end()) {
        atoms.push_back(sticky);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
    }
    XFlush(display);
}

bool showsOnEveryDesktop(unsigned long window)
{
    ::Display* display = qtDisplay();
    if (!display || !window)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool desktop = false;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_DESKTOP", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data && count == 1)
        // Xlib hands 32-bit items as longs, sign-extended.
        desktop = (*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul) == kAllDesktops;
    if (data)
        XFree(data);
    const auto atoms = states(display, window);
    const Atom sticky = XInternAtom(display, "_NET_WM_STATE_STICKY", False);
    return desktop && std::find(atoms.begin(), atoms.end(), sticky) != atoms.end();
}

bool isIconic(unsigned long window)
{
    ::Display* display = qtDisplay();
    if (!display || !window)
        return false;
    const Atom state = XInternAtom(display, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool iconic = false;
    if (XGetWindowProperty(display, window, state, 0, 2, False, state, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32 && count >= 1)
        iconic = *reinterpret_cast<unsigned long*>(data) == IconicState;
    if (data)
        XFree(data);
    return iconic;
}

bool compositingManagerRuns()
{
    ::Display* display = qtDisplay();
    if (!display)
        return QGuiApplication::platformName() != QStringLiteral("xcb");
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
