#pragma once
// Hears the window manager name its active window (_NET_ACTIVE_WINDOW on the root window). The manager names it
// once it has acted on the focus, later than the X server's focus events that Qt's window activation follows: what
// it names is what a user's keys reach. Only the X11 platform has a window manager to hear; elsewhere nothing is
// heard. Main thread.

#include "platform/workspace/XEventFilter.h"

#include <functional>

namespace parlane::platform {

class ActiveWindowChanges : public XEventFilter {
public:
    // Calls `changed` on the main loop after the manager names its active window anew (changes close together are
    // told once), with the window it names then (managerActiveWindow). A child of `owner`.
    ActiveWindowChanges(QObject* owner, std::function<void(unsigned long)> changed);

    // Whether it hears anything: Qt runs on X11.
    bool listening() const { return display() != nullptr; }

private:
    void heard(const xcb_generic_event_t* event) override;

    std::function<void(unsigned long)> changed_;
    unsigned long root_ = 0;
    unsigned long activeWindow_ = 0; // the property's atom
    bool told_ = true;               // no call is on its way
};

} // namespace parlane::platform
