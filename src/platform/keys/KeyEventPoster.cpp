#include "platform/keys/KeyEventPoster.h"

#include "platform/keys/X11ErrorTrap.h"
#include "platform/log/Logger.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>

namespace parlane::platform {

namespace {

const Logger& logger()
{
    static const Logger log("KeyEventPoster");
    return log;
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

DisplayHandle openDisplay()
{
    return DisplayHandle(XOpenDisplay(nullptr));
}

bool hasXTest(Display* display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) == True;
}

} // namespace

bool XTestKeyPoster::isTrusted()
{
    auto display = openDisplay();
    return display && hasXTest(display.get());
}

void XTestKeyPoster::postPasteChord()
{
    auto display = openDisplay();
    if (!display || !hasXTest(display.get())) {
        logger().warning("cannot post the paste chord: no X display with XTEST");
        return;
    }
    const KeyCode control = XKeysymToKeycode(display.get(), XK_Control_L);
    const KeyCode v = XKeysymToKeycode(display.get(), XK_v);
    if (control == 0 || v == 0) {
        logger().warning("cannot post the paste chord: the keyboard has no Control or V key");
        return;
    }
    X11ErrorTrap trap(display.get());
    XTestFakeKeyEvent(display.get(), control, True, CurrentTime);
    XTestFakeKeyEvent(display.get(), v, True, CurrentTime);
    XTestFakeKeyEvent(display.get(), v, False, CurrentTime);
    XTestFakeKeyEvent(display.get(), control, False, CurrentTime);
    if (trap.sync() != 0)
        logger().warning("the X server refused the paste chord");
}

} // namespace parlane::platform
