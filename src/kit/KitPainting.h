#pragma once
// The one outlined shape of the kit: a rounded rectangle filled, then stroked with a 1 px line on its edge; and the
// one keyboard-focus ring, drawn round such a shape.

#include <QColor>
#include <QRectF>

class QPainter;

namespace parlane {

// Corners are circular (the platform's continuous corners approximated). The stroke sits inside the widget
// so that nothing of it is clipped away.
void paintOutlined(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& outline);

// The focus ring: kFocusRingWidth wide, kFocusRingGap clear of the edge `rect` (with corners of `radius`), all of it
// outside `rect`, so that it stands apart from a face of its own colour.
inline constexpr double kFocusRingGap = 1;
inline constexpr double kFocusRingWidth = 2;
inline constexpr int kFocusRingReach = 3; // gap and width: how far the ring lies outside the edge
void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const QColor& color);

} // namespace parlane
