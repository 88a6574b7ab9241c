/*
 * Paints the kit's outlined rounded boxes and the focus ring around them; both save and restore
 * the painter.
 */
#include "kit/KitPainting.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace parlane {

void paintOutlined(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& outline)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A half-pixel inset keeps the 1-wide pen's stroke inside rect and on whole pixels.
    const QRectF edge = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(edge, radius, radius);
    painter.fillPath(shape, fill);
    QPen pen(outline, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // With the pen centred the gap plus half its width outside rect, the gap stays clear inside
    // the ring. The radius grows by the same amount so the ring stays concentric.
    const double out = kFocusRingGap + kFocusRingWidth / 2;
    const QRectF middle = rect.adjusted(-out, -out, out, out);
    QPainterPath shape;
    shape.addRoundedRect(middle, radius + out, radius + out);
    painter.setPen(QPen(color, kFocusRingWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

} // namespace parlane
