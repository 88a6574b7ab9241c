/*
 * Paints a one-pixel line in a palette colour, fixed at 1 px across its axis and expanding along
 * it; both size hints are 1×1, so the layout decides its length.
 */
#include "kit/Hairline.h"

#include <QPainter>

namespace parlane {

Hairline::Hairline(Axis axis, ColorToken color, QWidget* parent) : QWidget(parent), axis_(axis), color_(color)
{
    if (axis_ == Axis::horizontal) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(1);
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setFixedWidth(1);
    }
}

QSize Hairline::sizeHint() const
{
    return {1, 1};
}

QSize Hairline::minimumSizeHint() const
{
    return {1, 1};
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), color_.on(this));
}

} // namespace parlane
