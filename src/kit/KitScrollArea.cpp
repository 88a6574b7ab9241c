#include "kit/KitScrollArea.h"

#include "kit/AccessibleFactory.h"
#include "kit/FocusRing.h"
#include "kit/KitPainting.h"
#include "kit/StudioPalette.h"
#include "kit/TabOrder.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>

#include <algorithm>
#include <optional>

namespace parlane {
namespace {

constexpr int kThickness = 10;
constexpr double kAreaRingRadius = 6;

// A scroll area's content is as tall as all it holds (a long History, millions of pixels), and a reader that finds what
// shows by boxes works on each box whole: Orca builds a set of every pixel row of it. The content says the part of it in
// the area's view, as Qt's own views say theirs; its children keep their own boxes, in view or not.
class ScrolledContentAccessible : public QAccessibleWidget {
public:
    explicit ScrolledContentAccessible(QWidget* content) : QAccessibleWidget(content) {}

    QRect rect() const override
    {
        const QRect whole = QAccessibleWidget::rect();
        const QWidget* view = widget()->parentWidget();
        if (whole.isEmpty() || !view)
            return whole;
        const QRect shown = whole.intersected({view->mapToGlobal(QPoint(0, 0)), view->size()});
        return shown.isEmpty() ? whole : shown;
    }
};

// Any scroll area's content that has no interface of its own (the walk up its classes reached QWidget's).
QAccessibleInterface* scrolledContentAccessibility(const QString& key, QObject* object)
{
    if (key != QLatin1String("QWidget") || !object->isWidgetType())
        return nullptr;
    auto* content = static_cast<QWidget*>(object);
    QWidget* view = content->parentWidget();
    auto* area = view ? qobject_cast<QScrollArea*>(view->parentWidget()) : nullptr;
    if (!area || area->widget() != content)
        return nullptr;
    return new ScrolledContentAccessible(content);
}

} // namespace

KitScrollBar::KitScrollBar(Qt::Orientation orientation, QWidget* parent) : WithHover<QScrollBar>(orientation, parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QSize KitScrollBar::sizeHint() const
{
    const QSize base = QScrollBar::sizeHint();
    return orientation() == Qt::Vertical ? QSize(kThickness, base.height()) : QSize(base.width(), kThickness);
}

void KitScrollBar::paintEvent(QPaintEvent*)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The style decides where the handle is, so dragging it matches what is drawn.
    const QRect handle = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (handle.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF knob = orientation() == Qt::Vertical ? QRectF(handle).adjusted(2.5, 2, -2.5, -2)
                                                      : QRectF(handle).adjusted(2, 2.5, -2, -2.5);
    const double radius = std::min(knob.width(), knob.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(knob, radius, radius);
    painter.fillPath(path, (hovering_ || isSliderDown() ? StudioPalette::ink7 : StudioPalette::line4).on(this));
}

// The ring of a focused area, over its content just inside the view's edge; it takes no clicks.
class KitScrollArea::Ring : public QWidget {
public:
    explicit Ring(KitScrollArea& area) : QWidget(area.viewport()), area_(area)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!FocusRing::wanted(&area_))
            return;
        QPainter painter(this);
        constexpr double inset = kFocusRingReach + 1;
        paintFocusRing(painter, QRectF(rect()).adjusted(inset, inset, -inset, -inset), kAreaRingRadius,
                       StudioPalette::accent.on(this));
    }

private:
    KitScrollArea& area_;
};

KitScrollArea::KitScrollArea(QWidget* body, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Not a stop of the Tab chain while its body holds one: the controls inside take the focus, and FocusInView
    // scrolls the area to show the one that has it.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBar(new KitScrollBar(Qt::Vertical));
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    installAccessibleFactory(scrolledContentAccessibility);
    setWidget(body);
    // setWidget turns the body's fill on; the column's or pane's own fill must show.
    body->setAutoFillBackground(false);
    ring_ = new Ring(*this);
    ring_->hide();
    viewport()->installEventFilter(this);
    body->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &KitScrollArea::updateStop);
}

bool KitScrollArea::event(QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        updateStop();
    return QScrollArea::event(event);
}

bool KitScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::Resize)
        ring_->setGeometry(viewport()->rect());
    // Controls came, went, were shown or hidden.
    else if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateStop();
    return QScrollArea::eventFilter(watched, event);
}

void KitScrollArea::updateStop()
{
    QWidget* body = widget();
    bool stop = body && verticalScrollBar()->maximum() > 0;
    if (stop) {
        const auto all = body->findChildren<QWidget*>();
        stop = std::none_of(all.begin(), all.end(), [body](const QWidget* w) { return isTabStop(w, body); });
    }
    setFocusPolicy(stop ? Qt::TabFocus : Qt::NoFocus);
    // Ordered inside the tree it belongs to; an area on its own has no place to take.
    if (!stop || isWindow())
        return;
    // The place of the content in the chain: before the first of the body's controls, which were added after the
    // area itself (after the pane's toolbar, say).
    QWidget* first = nullptr;
    for (QWidget* w = window()->nextInFocusChain(); w && w != window() && !first; w = w->nextInFocusChain())
        if (w != body && body->isAncestorOf(w))
            first = w;
    if (!first)
        return;
    // Qt moves the area with its view, which follows it in the chain.
    QWidget* before = first->previousInFocusChain();
    while (before != this && isAncestorOf(before) && !body->isAncestorOf(before))
        before = before->previousInFocusChain();
    if (before != this)
        chainAfter(before, {this});
}

bool KitScrollArea::focusNextPrevChild(bool next)
{
    // Qt's area scrolls here only for a Tab from inside it, and to a field's caret alone; FocusInView shows the
    // control and its ring, however the focus came.
    return QWidget::focusNextPrevChild(next);
}

void KitScrollArea::focusInEvent(QFocusEvent* event)
{
    QScrollArea::focusInEvent(event);
    FocusRing::setShown(this, FocusRing::wanted(this));
    ring_->raise();
    ring_->show();
    ring_->update();
}

void KitScrollArea::focusOutEvent(QFocusEvent* event)
{
    QScrollArea::focusOutEvent(event);
    FocusRing::setShown(this, false);
    ring_->hide();
}

std::optional<QAbstractSlider::SliderAction> pagingAction(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_PageUp:
        if (plain)
            return QAbstractSlider::SliderPageStepSub;
        break;
    case Qt::Key_PageDown:
        if (plain)
            return QAbstractSlider::SliderPageStepAdd;
        break;
    case Qt::Key_Home:
        if (plain || modifiers == Qt::ControlModifier)
            return QAbstractSlider::SliderToMinimum;
        break;
    case Qt::Key_End:
        if (plain || modifiers == Qt::ControlModifier)
            return QAbstractSlider::SliderToMaximum;
        break;
    case Qt::Key_Space:
        if (plain || modifiers == Qt::ShiftModifier)
            return plain ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub;
        break;
    default: break;
    }
    return std::nullopt;
}

void KitScrollArea::keyPressEvent(QKeyEvent* event)
{
    if (FocusRing::movesFocus(this, event)) {
        FocusRing::setKeyboardMarks(this, true);
        ring_->update();
    }
    const auto action = pagingAction(event);
    if (!action) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    verticalScrollBar()->triggerAction(*action);
    event->accept();
}

} // namespace parlane
