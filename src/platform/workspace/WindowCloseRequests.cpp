#include "platform/workspace/WindowCloseRequests.h"

#include <QGuiApplication>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace parlane::platform {

WindowCloseRequests::WindowCloseRequests(QObject* owner, std::function<unsigned long()> window,
                                         std::function<void()> requested)
    : QObject(owner), window_(std::move(window)), requested_(std::move(requested))
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ::Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return;
    protocols_ = XInternAtom(display, "WM_PROTOCOLS", False);
    deleteWindow_ = XInternAtom(display, "WM_DELETE_WINDOW", False);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowCloseRequests::~WindowCloseRequests()
{
    if (auto* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool WindowCloseRequests::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !protocols_)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32 || client->type != protocols_ || client->data.data32[0] != deleteWindow_ ||
        client->window != window_())
        return false;
    // Qt goes on and handles it as ever, unless a modal dialog blocks the window: the owner finds the window
    // still up then.
    QTimer::singleShot(0, this, [this] {
        if (requested_)
            requested_();
    });
    return false;
}

} // namespace parlane::platform
