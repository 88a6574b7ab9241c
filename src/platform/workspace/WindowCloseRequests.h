#pragma once
// Hears the window manager ask to close one window (its close button: WM_DELETE_WINDOW) also while a modal dialog
// blocks that window, when Qt drops the request without a word. The owner decides what closing means then. Only
// the X11 platform sends such requests; elsewhere nothing is heard. Main thread.

#include "platform/workspace/XEventFilter.h"

#include <functional>

namespace parlane::platform {

class WindowCloseRequests : public XEventFilter {
public:
    // Calls `requested` on the main loop after each request to close the window whose X id `window` gives (0 while
    // it has none), which Qt has handled by then unless a modal dialog blocked the window. A child of `owner`.
    WindowCloseRequests(QObject* owner, std::function<unsigned long()> window, std::function<void()> requested);

private:
    void heard(const xcb_generic_event_t* event) override;

    std::function<unsigned long()> window_;
    std::function<void()> requested_;
    unsigned long protocols_ = 0;
    unsigned long deleteWindow_ = 0;
};

} // namespace parlane::platform
