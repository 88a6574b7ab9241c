/*
 * Paints the switch from its rect: an accent track when checked, an outlined surface track when
 * not, and a knob at the matching end.
 */
#include "kit/StudioSwitch.h"

#include "kit/FocusRing.h"
#include "kit/StudioPalette.h"

#include <QPainter>
#include <QPainterPath>

namespace parlane {

StudioSwitch::StudioSwitch(QWidget* parent) : ButtonKeys(parent)
{
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    // The ring radius is half of the 18 px hint height, so the ring rounds as fully as the track.
    FocusRing::attach(this, sizeHint().height() / 2.0);
    // Passes each toggle's new state to the focus ring.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) { FocusRing::setFilled(this, on); });
}

void StudioSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(track, radius, radius);
    if (isChecked()) {
        painter.fillPath(shape, StudioPalette::accent.on(this));
    } else {
        painter.fillPath(shape, StudioPalette::surface13.on(this));
        painter.setPen(QPen(StudioPalette::line3.on(this), 1));
        painter.drawPath(shape);
    }
    // The knob is white in both appearances, as the platform draws it.
    constexpr ColorToken knob{StudioPalette::ink1.dark, StudioPalette::surface5.light};
    const double d = track.height() - 4;
    // At the 32 by 18 hint the track is 31 by 17 and the knob 13 across, with its left edge at 2.5
    // when off and 16.5 when on.
    const double x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(knob.on(this));
    painter.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

} // namespace parlane
