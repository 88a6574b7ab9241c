/*
 * Draws the level meter. setLevels stores a new level list and repaints only when it differs.
 * paintEvent asks waveformBars for bars that fit the current size and draws each as a rounded
 * rectangle in the colour token, at that bar's own opacity.
 */
#include "dictation/views/WaveformView.h"

#include "dictation/WaveformGeometry.h"

#include <QPainter>

namespace parlane {

WaveformView::WaveformView(int barCount, ColorToken color, QWidget* parent)
    : QWidget(parent), barCount_(barCount), color_(color)
{
    // The meter ignores the mouse, so clicks go to the widget beneath; no system background is
    // filled before painting.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void WaveformView::setLevels(std::vector<float> levels)
{
    if (levels == levels_)
        return;
    levels_ = std::move(levels);
    update();
}

void WaveformView::paintEvent(QPaintEvent*)
{
    const auto bars = waveformBars(width(), height(), levels_, barCount_);
    // No bars, for example from an empty level list or a zero size, means nothing is painted.
    if (bars.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_.on(this));
    for (const WaveformBar& bar : bars) {
        painter.setOpacity(bar.opacity);
        painter.drawRoundedRect(QRectF(bar.x, bar.y, bar.width, bar.height), bar.radius, bar.radius);
    }
}

} // namespace parlane
