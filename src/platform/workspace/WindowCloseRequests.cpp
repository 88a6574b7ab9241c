#include "platform/workspace/WindowCloseRequests.h"

#include <QTimer>

#include <X11/Xlib.h>

namespace parlane::platform {

WindowCloseRequests::WindowCloseRequests(QObject* owner, std::function<unsigned long()> window,
                                         std::function<void()> requested)
    : XEventFilter(owner), window_(std::move(window)), requested_(std::move(requested))
{
    if (!display())
        return;
    protocols_ = XInternAtom(display(), "WM_PROTOCOLS", False);
    deleteWindow_ = XInternAtom(display(), "WM_DELETE_WINDOW", False);
}

void WindowCloseRequests::heard(const xcb_generic_event_t* event)
{
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return;
    const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (client->format != 32 || client->type != protocols_ || client->data.data32[0] != deleteWindow_ ||
        client->window != window_())
        return;
    // Qt goes on and handles it as ever, unless a modal dialog blocks the window: the owner finds the window
    // still up then.
    QTimer::singleShot(0, this, [this] {
        if (requested_)
            requested_();
    });
}

} // namespace parlane::platform
