#pragma once
// The one outlined shape of the kit: a rounded rectangle filled, then stroked with a 1 px line on its edge.

#include <QColor>
#include <QRectF>

class QPainter;

namespace parlane {

// Corners are circular (the platform's continuous corners approximated). The stroke sits inside the widget
// so that nothing of it is clipped away.
void paintOutlined(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& outline);

} // namespace parlane
