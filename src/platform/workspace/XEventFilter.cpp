/*
 * Under the xcb platform, and only when Qt has an X display, installs the object as a native event
 * filter for the application's life or its own; each X event Qt receives is passed to heard, and
 * Qt still handles it afterwards.
 */
#include "platform/workspace/XEventFilter.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>

namespace parlane::platform {

XEventFilter::XEventFilter(QObject* owner) : QObject(owner)
{
    // Off X11, display_ stays null and no filter is installed, so heard is never called.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    display_ = x11 ? x11->display() : nullptr;
    if (display_)
        QCoreApplication::instance()->installNativeEventFilter(this);
}

XEventFilter::~XEventFilter()
{
    if (auto* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool XEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType == "xcb_generic_event_t")
        heard(static_cast<const xcb_generic_event_t*>(message));
    // Returning false leaves every event for Qt to handle as usual.
    return false;
}

} // namespace parlane::platform
