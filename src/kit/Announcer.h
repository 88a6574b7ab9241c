#pragma once
// Says a short message to assistive technology without moving the focus: what changed where the user is not
// (another screen shown, a notice that came up). Qt here has no announcement of its own, so each window keeps one
// hidden notification that takes the message as its name and tells the bus it shows, which screen readers speak.

#include <QString>

class QWidget;

namespace parlane {

struct Announcer {
    // Says `message` for the window of `from`; an empty message says nothing.
    static void say(QWidget* from, const QString& message);
    // The notification of the window of `from`, once something was said there; else null.
    static QWidget* voiceOf(const QWidget* from);
};

} // namespace parlane
