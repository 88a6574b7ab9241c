/*
 * Dims a widget with an opacity graphics effect that it creates, reuses or removes, and reads that
 * opacity back. Setting 1.0 or more removes the effect, so an undimmed widget carries none.
 */
#include "kit/Dimming.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace parlane {

void Dimming::set(QWidget* widget, double opacity)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (opacity >= 1.0) {
        if (effect)
            widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

double Dimming::opacity(const QWidget* widget)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

} // namespace parlane
