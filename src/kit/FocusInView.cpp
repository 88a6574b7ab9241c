#include "kit/FocusInView.h"

#include "kit/FocusRing.h"
#include "kit/KitPainting.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace parlane {
namespace {

// Set on a control while its window, or a popup over it, holds the focus the control gave up, until it comes back.
constexpr const char* kLeftHere = "parlaneFocusLeftHere";
// Set on a holder: the label its controls come into view with.
constexpr const char* kLabel = "parlaneFocusLabel";

// Scrolls `bar` the least that shows [start, end) within [seenStart, seenEnd): its start when it is longer.
void showAlong(QScrollBar* bar, int start, int end, int seenStart, int seenEnd)
{
    if (start < seenStart || end - start > seenEnd - seenStart)
        bar->setValue(bar->value() + start - seenStart);
    else if (end > seenEnd)
        bar->setValue(bar->value() + end - seenEnd);
}

QRect grown(const QRect& r)
{
    return r.adjusted(-kFocusRingReach, -kFocusRingReach, kFocusRingReach, kFocusRingReach);
}

// The scroll area whose body holds `widget`, if `area` is one.
QScrollArea* holding(QWidget* area, const QWidget* widget)
{
    auto* scroll = qobject_cast<QScrollArea*>(area);
    return scroll && scroll->widget() && scroll->widget()->isAncestorOf(widget) ? scroll : nullptr;
}

// Whether `widget` is the body of a scroll area, which moves as its view scrolls.
bool isBody(const QWidget* widget)
{
    const QWidget* view = widget->parentWidget();
    const auto* area = view ? qobject_cast<const QScrollArea*>(view->parentWidget()) : nullptr;
    return area && area->widget() == widget;
}

QScrollArea* innermostArea(const QWidget* widget)
{
    for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
        if (QScrollArea* area = holding(p, widget))
            return area;
    return nullptr;
}

// Where `widget` stands, in the coordinates of `control`.
QRect placeIn(const QWidget* control, const QWidget* widget)
{
    const QWidget* window = control->window();
    return {control->mapFrom(window, widget->mapTo(window, QPoint())), widget->size()};
}

// Where the focus of `control` shows, in its coordinates: the ring round its outline (else round the row or caret
// it marks, else round the control), and that mark.
struct FocusPlace {
    QRect ring;
    std::optional<QRect> mark;
};

FocusPlace focusPlace(QWidget* control)
{
    FocusPlace place;
    const QRect mark = control->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    if (mark.isValid() && mark != control->QWidget::inputMethodQuery(Qt::ImCursorRectangle).toRect())
        place.mark = mark;
    if (const QWidget* outline = FocusRing::outline(control))
        place.ring = placeIn(control, outline);
    else
        place.ring = place.mark.value_or(control->rect());
    place.ring = grown(place.ring);
    return place;
}

// The label that `control` comes into view with, in its coordinates, as far round as a ring: that of the nearest
// holder round it inside the scrolled body `body`, if it shows.
std::optional<QRect> labelOf(const QWidget* control, const QWidget* body)
{
    for (const QWidget* p = control->parentWidget(); p && p != body; p = p->parentWidget()) {
        const QVariant label = p->property(kLabel);
        if (!label.isValid())
            continue;
        const auto* widget = qobject_cast<const QWidget*>(label.value<QObject*>());
        if (!widget || !widget->isVisible())
            return std::nullopt;
        return grown(placeIn(control, widget));
    }
    return std::nullopt;
}

QRect mapped(const QWidget* from, const QWidget* to, const QRect& r)
{
    return {from->mapTo(to, r.topLeft()), r.size()};
}

} // namespace

FocusInView::FocusInView()
{
    qApp->installEventFilter(this);
    // Told once the control has taken the focus (a text field placed its caret): shown at once, before the window
    // repaints, and once more when what changed with it is laid out.
    focusChanged_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || now != std::exchange(arriving_, nullptr))
            return;
        reveal(now);
        revealSoon(now);
    });
}

FocusInView::~FocusInView()
{
    disconnect(focusChanged_);
    qApp->removeEventFilter(this);
}

bool FocusInView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (!watched->isWidgetType())
        return false;
    if (type == QEvent::Resize || type == QEvent::Move) {
        follow(static_cast<QWidget*>(watched), event);
        return false;
    }
    if (type != QEvent::FocusIn && type != QEvent::FocusOut)
        return false;
    auto* control = static_cast<QWidget*>(watched);
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    const bool givenBack = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
    if (type == QEvent::FocusOut) {
        if (givenBack)
            control->setProperty(kLeftHere, true);
        return false;
    }
    const bool leftHere = control->property(kLeftHere).isValid();
    if (leftHere)
        control->setProperty(kLeftHere, QVariant());
    const bool shows = reason != Qt::MouseFocusReason && !(givenBack && leftHere);
    arriving_ = shows ? control : nullptr;
    if (!shows)
        pending_ = nullptr;
    return false;
}

void FocusInView::follow(QWidget* changed, QEvent* event)
{
    QWidget* focus = changed->window()->focusWidget();
    if (!focus || !focus->isVisible())
        return;
    const bool resized = event->type() == QEvent::Resize;
    auto* around = qobject_cast<QScrollArea*>(changed->parentWidget());
    const bool isView = resized && around && around->viewport() == changed && holding(around, focus);
    const bool itself = changed == focus || changed == FocusRing::outline(focus);
    if (!isView && !itself && !changed->isAncestorOf(focus))
        return;
    if (!isView && !itself && isBody(changed))
        return; // scrolled
    QScrollArea* area = innermostArea(focus);
    // A group or row round the focus carries it along in the view whose body holds it.
    if (!isView && !itself)
        while (area && !area->widget()->isAncestorOf(changed))
            area = innermostArea(area);
    if (!area)
        return;
    QWidget* body = area->widget();
    QWidget* view = area->viewport();
    // Where the focus stood before the change, and what the view showed.
    const FocusPlace place = focusPlace(focus);
    QRect at = mapped(focus, body, place.mark.value_or(place.ring));
    QRect seen(-body->pos(), view->size());
    if (changed == view) {
        const QSize old = static_cast<QResizeEvent*>(event)->oldSize();
        if (!old.isValid())
            return;
        seen.setSize(old);
    } else if (!resized) {
        at.translate(static_cast<QMoveEvent*>(event)->oldPos() - changed->pos());
    }
    // One the user scrolled away from stays where it is.
    if (at.intersects(seen))
        revealSoon(focus);
}

void FocusInView::revealSoon(QWidget* control)
{
    pending_ = control;
    if (std::exchange(queued_, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            queued_ = false;
            const QPointer<QWidget> control = std::exchange(pending_, nullptr);
            if (!control || control->window()->focusWidget() != control)
                return;
            // What changed with the focus in its place.
            QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            if (control)
                reveal(control);
        },
        Qt::QueuedConnection);
}

void FocusInView::labelWith(QWidget* holder, QWidget* label)
{
    holder->setProperty(kLabel, QVariant::fromValue(static_cast<QObject*>(label)));
}

namespace {

// Scrolls each area round `control`, the innermost first, so that it shows what the one inside it shows; the
// innermost shows what `innermost` wants of its body (`body`, whose view is `view`).
void revealThrough(QWidget* control, const std::function<QRect(QWidget* body, QWidget* view)>& innermost)
{
    if (!control->isVisible())
        return;
    QRect shown;
    const QWidget* from = control;
    for (QWidget* p = control->parentWidget(); p; p = p->parentWidget()) {
        QScrollArea* area = holding(p, control);
        if (!area)
            continue;
        QWidget* body = area->widget();
        QWidget* view = area->viewport();
        const QRect wanted = from == control ? innermost(body, view) : mapped(from, body, shown);
        const QRect seen(-body->pos(), view->size());
        showAlong(area->verticalScrollBar(), wanted.top(), wanted.top() + wanted.height(), seen.top(),
                  seen.top() + seen.height());
        showAlong(area->horizontalScrollBar(), wanted.left(), wanted.left() + wanted.width(), seen.left(),
                  seen.left() + seen.width());
        shown = mapped(body, view, wanted) & view->rect();
        from = view;
        if (shown.isEmpty())
            return;
    }
}

} // namespace

void FocusInView::reveal(QWidget* control)
{
    if (!control->isVisible())
        return;
    const FocusPlace place = focusPlace(control);
    revealThrough(control, [&](QWidget* body, QWidget* view) {
        const auto fits = [view](const QRect& r) { return r.width() <= view->width() && r.height() <= view->height(); };
        // The ring with its label above or below it, else the ring alone, else the row or caret it marks when the
        // view has no room for it.
        QRect wanted = mapped(control, body, place.ring);
        std::optional<QRect> labelled;
        if (const auto label = labelOf(control, body)) {
            const QRect at = mapped(control, body, *label);
            labelled = QRect(QPoint(wanted.left(), std::min(wanted.top(), at.top())),
                             QPoint(wanted.right(), std::max(wanted.bottom(), at.bottom())));
        }
        if (labelled && fits(*labelled))
            return *labelled;
        if (place.mark && !fits(wanted))
            return mapped(control, body, *place.mark).adjusted(0, -kFocusRingReach, 0, kFocusRingReach);
        return wanted;
    });
}

void FocusInView::revealPart(QWidget* widget, const QRect& part)
{
    revealThrough(widget, [&](QWidget* body, QWidget*) { return mapped(widget, body, part); });
}

} // namespace parlane
