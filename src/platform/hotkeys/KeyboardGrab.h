#pragma once
// The whole keyboard for our focused window, for as long as this object lives: an active X keyboard grab, so
// that every key press reaches that window, also one another program holds as a global shortcut (Alt+Space
// held by the window manager). Should our application lose the focus meanwhile (a click into another program),
// the grab is given back at once and `onLost` runs, so keys typed there go there. Where no grab can be had (no
// focus window, another client grabbing, a platform without grabs) keys reach our windows as usual.
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <memory>

namespace parlane::platform {

class KeyboardGrab final : public QObject {
    Q_OBJECT
public:
    // Grabs for the application's focus window. `onLost` runs at most once, on the main thread; dropping the
    // grab from inside it is allowed.
    static std::unique_ptr<KeyboardGrab> take(std::function<void()> onLost);
    // Gives the keyboard back.
    ~KeyboardGrab() override;

private:
    explicit KeyboardGrab(std::function<void()> onLost);
    void release();

    QPointer<QWindow> window_;
    std::function<void()> onLost_;
};

} // namespace parlane::platform
