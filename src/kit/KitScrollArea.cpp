#include "kit/KitScrollArea.h"

#include "kit/StudioPalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>

namespace parlane {
namespace {

constexpr int kThickness = 10;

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

KitScrollArea::KitScrollArea(QWidget* body, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Not a stop of the Tab chain: it would mark nothing. The controls inside take the focus, and FocusInView
    // scrolls the area to show the one that has it.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBar(new KitScrollBar(Qt::Vertical));
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setWidget(body);
    // setWidget turns the body's fill on; the column's or pane's own fill must show.
    body->setAutoFillBackground(false);
}

bool KitScrollArea::focusNextPrevChild(bool next)
{
    // Qt's area scrolls here only for a Tab from inside it, and to a field's caret alone; FocusInView shows the
    // control and its ring, however the focus came.
    return QWidget::focusNextPrevChild(next);
}

} // namespace parlane
