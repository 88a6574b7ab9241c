#pragma once
// The kit's animations (the deck's meter, scrolling to a row or a section) all run through here, at the pace of
// the KitAnimation that lives: main makes one at the written durations, and tests that want every animation at its
// end at once make their own.

#include "platform/base/SharedInstance.h"

#include <QEasingCurve>
#include <QVariant>

class QObject;
class QScrollBar;

namespace parlane {

class KitAnimation {
public:
    // Runs every animation at `durationScale` times its duration while it lives (0: each jumps to its end at once);
    // the one that lived before comes back when it goes.
    explicit KitAnimation(double durationScale = 1.0);
    KitAnimation(const KitAnimation&) = delete;
    KitAnimation& operator=(const KitAnimation&) = delete;

    // The living one's scale; throws std::logic_error when none lives.
    static double durationScale();

    // Animates `property` of `target` to `to` over `milliseconds` (scaled); a running animation of the same
    // property is replaced.
    static void animate(QObject* target, const char* property, const QVariant& to, int milliseconds,
                        QEasingCurve::Type curve = QEasingCurve::InOutQuad);
    // Scrolls a scroll bar to `value`.
    static void scrollTo(QScrollBar* bar, int value, int milliseconds = 250,
                         QEasingCurve::Type curve = QEasingCurve::InOutQuad);

private:
    double durationScale_;
    platform::SharedInstance<KitAnimation>::Scope living_;
};

} // namespace parlane
