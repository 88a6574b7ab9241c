/*
 * Draws the kit's focus ring as a QFocusFrame that a RingTracker, an unnamed-in-the-API child
 * object of the control taking focus, creates and shows round the outline as focus arrives, then
 * detaches as it leaves. The tracker also watches the taker's events: a focus from the mouse
 * clears its window's keyboard-focus mark, and a key that moves focus sets it. The shown and
 * filled states live in dynamic properties on the widgets, so a control that paints its own ring
 * keeps the same flags. attach replaces any earlier tracker, which it finds by its object name.
 */
#include "kit/FocusRing.h"

#include "kit/ApplicationStyle.h"
#include "kit/KitPainting.h"
#include "kit/StudioPalette.h"

#include <QEvent>
#include <QKeyEvent>
#include <QFocusFrame>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>

namespace parlane {
namespace {

// Dynamic property names; an unset property reads as false in shown and filled.
constexpr const char* kShownProperty = "parlaneFocusShown";
constexpr const char* kFilledProperty = "parlaneFaceFilled";
// The name by which attach, outline, setKeyboardMarks and setFilled find the tracker among the
// taker's direct children.
constexpr const char* kTrackerName = "parlane.focusRing";

// QFocusFrame follows its widget through moves, resizes, re-parenting and stacking, and sits in the nearest
// window or scroll viewport; this style gives it the ring's reach and keeps it above the widget, unmasked.
class RingStyle final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // Widening both margins by kFocusRingReach leaves room outside the outline; paintEvent
        // takes the same reach back off each side to find the edge.
        if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin)
            return kFocusRingReach;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == SH_FocusFrame_AboveWidget)
            return 1;
        if (hint == SH_FocusFrame_Mask)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

class RingFrame final : public QFocusFrame {
public:
    RingFrame(QWidget* taker, double radius) : taker_(taker), radius_(radius)
    {
        setObjectName(QStringLiteral("focusRing"));
        setStyle(applicationStyle<RingStyle>());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // With a reach of r, a 100×40 frame gives an edge of (100−2r)×(40−2r), the outline's own
        // rectangle.
        const QRectF edge = QRectF(rect()).adjusted(kFocusRingReach, kFocusRingReach, -kFocusRingReach, -kFocusRingReach);
        // The colour is resolved on the outline, or on the frame itself while it has no widget.
        const QWidget* target = widget() ? widget() : this;
        const bool filled = taker_ && FocusRing::filled(taker_);
        paintFocusRing(painter, edge, radius_, (filled ? StudioPalette::ink1 : StudioPalette::accent).on(target));
    }

private:
    QPointer<QWidget> taker_;
    double radius_;
};

class RingTracker final : public QObject {
public:
    RingTracker(QWidget* taker, double radius, QWidget* outline)
        : QObject(taker), taker_(taker), outline_(outline), radius_(radius)
    {
        setObjectName(kTrackerName);
        taker->installEventFilter(this);
        follow();
    }

    ~RingTracker() override
    {
        // The frame lives in a container of the outline, which may outlast the taker.
        delete frame_.data();
        if (taker_)
            FocusRing::setShown(taker_, false);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        // The mark changes before follow runs below, so a Tab's FocusIn or a click's FocusIn
        // already sees the new window attribute.
        if (event->type() == QEvent::FocusIn && taker_ &&
            static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
            FocusRing::setKeyboardMarks(taker_, false);
        else if (event->type() == QEvent::KeyPress && taker_ &&
                 FocusRing::movesFocus(taker_, static_cast<QKeyEvent*>(event)))
            FocusRing::setKeyboardMarks(taker_, true);
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            follow();
        // Only observes: the taker still gets every event.
        return false;
    }

    QWidget* outline() const { return outline_; }

    void repaint()
    {
        if (frame_)
            frame_->update();
    }

    void follow()
    {
        const bool show = taker_ && outline_ && FocusRing::wanted(taker_);
        if (show) {
            if (!frame_)
                frame_ = new RingFrame(taker_, radius_);
            // Set on every show, so the frame follows the outline this tracker holds.
            frame_->setWidget(outline_);
            // QFocusFrame hides itself when the outline is outside its scroll area's view as the focus arrives
            // (Tab scrolls the area just after), and following the scroll never shows it again.
            if (outline_->isVisible()) {
                frame_->show();
                frame_->raise();
            }
        } else if (frame_) {
            // The frame is kept for reuse; only its widget is dropped.
            frame_->setWidget(nullptr);
        }
        if (taker_)
            FocusRing::setShown(taker_, show);
    }

private:
    QPointer<QWidget> taker_;
    QPointer<QWidget> outline_;
    double radius_;
    QPointer<RingFrame> frame_;
};

} // namespace

void FocusRing::attach(QWidget* taker, double radius, QWidget* outline)
{
    // Deleting the old tracker deletes its frame and clears the shown flag; the new tracker's
    // constructor then shows the ring at once if focus is already there.
    delete taker->findChild<QObject*>(kTrackerName, Qt::FindDirectChildrenOnly);
    new RingTracker(taker, radius, outline ? outline : taker);
}

QWidget* FocusRing::outline(const QWidget* taker)
{
    const auto* tracker = taker->findChild<RingTracker*>(kTrackerName, Qt::FindDirectChildrenOnly);
    return tracker ? tracker->outline() : nullptr;
}

bool FocusRing::wanted(const QWidget* widget)
{
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void FocusRing::setKeyboardMarks(QWidget* widget, bool on)
{
    QWidget* window = widget->window();
    // Returns when the mark is unchanged, so no repaint or follow happens.
    if (window->testAttribute(Qt::WA_KeyboardFocusChange) == on)
        return;
    window->setAttribute(Qt::WA_KeyboardFocusChange, on);
    // The focused control shows or drops its ring now.
    QWidget* focus = window->focusWidget();
    if (!focus)
        return;
    if (auto* tracker = focus->findChild<RingTracker*>(kTrackerName, Qt::FindDirectChildrenOnly))
        tracker->follow();
    else if (focus->property(kShownProperty).isValid())
        setShown(focus, wanted(focus));
    focus->update();
}

bool FocusRing::movesFocus(const QWidget* receiver, const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // In a field they move the caret.
        return !receiver->testAttribute(Qt::WA_InputMethodEnabled);
    default: return false;
    }
}

bool FocusRing::shown(const QWidget* widget)
{
    return widget->property(kShownProperty).toBool();
}

bool FocusRing::filled(const QWidget* taker)
{
    return taker->property(kFilledProperty).toBool();
}

void FocusRing::setFilled(QWidget* taker, bool filled)
{
    // Repaints only on a change, and only through a tracker that exists.
    if (FocusRing::filled(taker) == filled)
        return;
    taker->setProperty(kFilledProperty, filled);
    if (auto* tracker = taker->findChild<RingTracker*>(kTrackerName, Qt::FindDirectChildrenOnly))
        tracker->repaint();
}

void FocusRing::setShown(QWidget* widget, bool shown)
{
    // Writes the property only on a change.
    if (FocusRing::shown(widget) != shown)
        widget->setProperty(kShownProperty, shown);
}

} // namespace parlane
