#include "platform/workspace/ActiveWindowChanges.h"

#include "platform/workspace/DesktopPresence.h"

#include <QTimer>

#include <X11/Xlib.h>

namespace parlane::platform {

ActiveWindowChanges::ActiveWindowChanges(QObject* owner, std::function<void(unsigned long)> changed)
    : XEventFilter(owner), changed_(std::move(changed))
{
    if (!display())
        return;
    // Qt selects the root window's property changes on its connection.
    root_ = DefaultRootWindow(display());
    activeWindow_ = XInternAtom(display(), "_NET_ACTIVE_WINDOW", False);
}

void ActiveWindowChanges::heard(const xcb_generic_event_t* event)
{
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return;
    const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (property->window != root_ || property->atom != activeWindow_ || !told_)
        return;
    // Read when the call comes, outside Qt's event handling: what the manager names then.
    told_ = false;
    QTimer::singleShot(0, this, [this] {
        told_ = true;
        if (changed_)
            changed_(managerActiveWindow());
    });
}

} // namespace parlane::platform
