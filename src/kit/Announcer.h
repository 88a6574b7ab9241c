#pragma once
// Says a short message to assistive technology without moving the focus: what changed where the user is not
// (another screen shown, a notice that came up). Qt here has no announcement of its own, so each window keeps one
// hidden notification that takes the message as its name and tells the bus it shows, which screen readers speak.

#include <QString>

class QWidget;

namespace parlane {

struct Announcer {
    // Says `message` for the window of `from`; an empty message says nothing. What is said in one turn of the event
    // loop is said at its end, as one message in order (a reader reads one name for all of it), after the focus the
    // turn moved.
    static void say(QWidget* from, const QString& message);
    // Says where one is now (the screen just chosen) for the window of `from`. Until the focus moves, what is said
    // there after it starts with it: one notification is all there is, and a notice that comes up with the screen
    // would otherwise take its name before a screen reader, which reads it when it gets to it, got to say it.
    static void sayPlace(QWidget* from, const QString& place);
    // The notification of the window of `from`, once something was said there; else null.
    static QWidget* voiceOf(const QWidget* from);
};

} // namespace parlane
