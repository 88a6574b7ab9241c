/*
 * Paints a short text centred in a rounded outlined box, sized from its font metrics plus the
 * look's padding. The Look fixes font, padding, radius and colour tokens; subclasses swap it with
 * setLook, and each text or look change refreshes geometry and repaints.
 */
#include "studio/kit/OutlinedText.h"

#include "studio/kit/KitPainting.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace parlane {

OutlinedText::OutlinedText(const QString& text, Look look, QWidget* parent)
    : QWidget(parent), text_(text), look_(std::move(look))
{
    setFont(look_.font);
    // Fixed both ways, so layouts keep it at exactly its size hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void OutlinedText::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

void OutlinedText::setLook(Look look)
{
    look_ = std::move(look);
    setFont(look_.font);
    updateGeometry();
    update();
}

QSize OutlinedText::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // E.g. an advance of 20.2 and height 14 with padding 7×3 give 21 + 14 = 35 by 14 + 6 = 20.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 2 * look_.paddingH,
            static_cast<int>(std::ceil(metrics.height())) + 2 * look_.paddingV};
}

void OutlinedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintOutlined(painter, rect(), look_.radius, look_.fill.on(this), look_.outline.on(this));
    painter.setFont(font());
    painter.setPen(look_.ink.on(this));
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

} // namespace parlane
