/*
 * Live traps form a stack linked through outer_, with innermost on top, and only the outermost
 * trap swaps the process's Xlib handler in and out. Each error goes to the innermost trap on its
 * own connection.
 */
#include "platform/keys/X11ErrorTrap.h"

#include <X11/Xlib.h>

namespace parlane::platform {

namespace {
X11ErrorTrap* innermost = nullptr;
XErrorHandler previousHandler = nullptr;

int trapHandler(Display* display, XErrorEvent* event)
{
    return X11ErrorTrap::handle(display, event);
}
} // namespace

X11ErrorTrap::X11ErrorTrap(_XDisplay* display) : display_(display), outer_(innermost)
{
    if (!outer_)
        previousHandler = XSetErrorHandler(trapHandler);
    innermost = this;
}

X11ErrorTrap::~X11ErrorTrap()
{
    XSync(display_, False);
    innermost = outer_;
    if (!outer_)
        XSetErrorHandler(previousHandler);
}

int X11ErrorTrap::sync()
{
    XSync(display_, False);
    return error_;
}

int X11ErrorTrap::handle(_XDisplay* display, void* event)
{
    auto* error = static_cast<XErrorEvent*>(event);
    for (auto* trap = innermost; trap; trap = trap->outer_) {
        if (trap->display_ == display) {
            // Later errors leave the first code in place until clear().
            if (trap->error_ == 0)
                trap->error_ = error->error_code;
            return 0;
        }
    }
    return previousHandler ? previousHandler(display, error) : 0;
}

} // namespace parlane::platform
