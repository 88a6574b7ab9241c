#include "kit/FocusInView.h"

#include "kit/FocusRing.h"
#include "kit/KitPainting.h"

#include <QApplication>
#include <QFocusEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <utility>

namespace parlane {
namespace {

// Set on a control while its window, or a popup over it, holds the focus the control gave up, until it comes back.
constexpr const char* kLeftHere = "parlaneFocusLeftHere";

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
    if ((type != QEvent::FocusIn && type != QEvent::FocusOut) || !watched->isWidgetType())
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
            if (!control || !control->hasFocus())
                return;
            // What changed with the focus in its place.
            QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            if (control)
                reveal(control);
        },
        Qt::QueuedConnection);
}

void FocusInView::reveal(QWidget* control)
{
    if (!control->isVisible())
        return;
    // A row or a caret, where the control marks one.
    const QRect mark = control->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const bool marks = mark.isValid() && mark != control->QWidget::inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QRect place;
    if (const QWidget* outline = FocusRing::outline(control)) {
        const QWidget* window = control->window();
        place = QRect(control->mapFrom(window, outline->mapTo(window, QPoint())), outline->size());
    } else {
        place = marks ? mark : control->rect();
    }
    place = grown(place);
    // Each area round it, the innermost first, shows what the one inside it shows.
    const QWidget* from = control;
    for (QWidget* p = control->parentWidget(); p; p = p->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(p);
        QWidget* body = area ? area->widget() : nullptr;
        if (!body || !body->isAncestorOf(control))
            continue;
        QWidget* view = area->viewport();
        QRect wanted(from->mapTo(body, place.topLeft()), place.size());
        if (marks && from == control && (wanted.height() > view->height() || wanted.width() > view->width()))
            wanted = QRect(control->mapTo(body, mark.topLeft()), mark.size())
                         .adjusted(0, -kFocusRingReach, 0, kFocusRingReach);
        const QRect seen(-body->pos(), view->size());
        showAlong(area->verticalScrollBar(), wanted.top(), wanted.top() + wanted.height(), seen.top(),
                  seen.top() + seen.height());
        showAlong(area->horizontalScrollBar(), wanted.left(), wanted.left() + wanted.width(), seen.left(),
                  seen.left() + seen.width());
        place = QRect(body->mapTo(view, wanted.topLeft()), wanted.size()) & view->rect();
        from = view;
        if (place.isEmpty())
            return;
    }
}

} // namespace parlane
