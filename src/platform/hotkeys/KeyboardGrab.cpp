#include "platform/hotkeys/KeyboardGrab.h"

#include "platform/log/Logger.h"

#include <QGuiApplication>
#include <QWindow>

#include <utility>

namespace parlane::platform {

KeyboardGrab::KeyboardGrab(std::function<void()> onLost) : onLost_(std::move(onLost))
{
}

KeyboardGrab::~KeyboardGrab()
{
    release();
}

std::unique_ptr<KeyboardGrab> KeyboardGrab::take(std::function<void()> onLost)
{
    std::unique_ptr<KeyboardGrab> grab(new KeyboardGrab(std::move(onLost)));
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return grab;
    // On the window that has the focus the grab moves no focus, so the window stays active.
    QWindow* window = QGuiApplication::focusWindow();
    if (window && window->setKeyboardGrabEnabled(true))
        grab->window_ = window;
    else if (QGuiApplication::platformName() == QStringLiteral("xcb"))
        Logger("KeyboardGrab").notice("the keyboard could not be taken; keys another program holds will not reach us");
    connect(app, &QGuiApplication::applicationStateChanged, grab.get(),
            [self = grab.get()](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    return;
                self->release();
                // The handler may drop this object: nothing of it is touched after the call.
                const auto onLost = std::exchange(self->onLost_, {});
                if (onLost)
                    onLost();
            });
    return grab;
}

void KeyboardGrab::release()
{
    if (QWindow* window = std::exchange(window_, nullptr)) {
        window->setKeyboardGrabEnabled(false);
        // Sent now, not at the next turn of the event loop: keys pressed before then would still come to us.
        QGuiApplication::sync();
    }
}

} // namespace parlane::platform
