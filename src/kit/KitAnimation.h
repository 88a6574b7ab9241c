#pragma once
// The kit's animations (the deck's meter, scrolling to a row or a section) all run through here, so that
// tests can make them instant.

#include <QEasingCurve>
#include <QVariant>

class QObject;
class QScrollBar;

namespace parlane {

struct KitAnimation {
    // Multiplies every duration; 0 makes each animation jump to its end at once.
    static void setDurationScale(double scale);
    static double durationScale();

    // Animates `property` of `target` to `to` over `milliseconds` (scaled); a running animation of the same
    // property is replaced.
    static void animate(QObject* target, const char* property, const QVariant& to, int milliseconds,
                        QEasingCurve::Type curve = QEasingCurve::InOutQuad);
    // Scrolls a scroll bar to `value`.
    static void scrollTo(QScrollBar* bar, int value, int milliseconds = 250,
                         QEasingCurve::Type curve = QEasingCurve::InOutQuad);
};

} // namespace parlane
