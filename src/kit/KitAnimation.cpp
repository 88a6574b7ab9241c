/*
 * Runs property animations at the pace of the KitAnimation that lives, which registers itself in a
 * shared instance as it is made and unregisters as it goes. Each animation is a named child of its
 * target, so a new one for the same property can find and replace it.
 */
#include "kit/KitAnimation.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <cmath>

namespace parlane {
namespace {

platform::SharedInstance<KitAnimation> living{"The kit's animation pace"};

} // namespace

KitAnimation::KitAnimation(double durationScale) : durationScale_(durationScale), living_(living, *this)
{
}

double KitAnimation::durationScale()
{
    return living.get().durationScale_;
}

void KitAnimation::animate(QObject* target, const char* property, const QVariant& to, int milliseconds,
                           QEasingCurve::Type curve)
{
    const QByteArray name = QByteArray("parlaneAnimation.") + property;
    if (auto* running = target->findChild<QPropertyAnimation*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
        running->stop(), running->deleteLater();
    // Scaled and rounded: 250 ms at scale 0.5 gives 125. At scale 0 it gives 0, and the property
    // is set at once with no animation object.
    const int duration = static_cast<int>(std::lround(milliseconds * durationScale()));
    if (duration <= 0) {
        target->setProperty(property, to);
        return;
    }
    auto* animation = new QPropertyAnimation(target, property, target);
    animation->setObjectName(QString::fromLatin1(name));
    animation->setEndValue(to);
    animation->setDuration(duration);
    animation->setEasingCurve(curve);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void KitAnimation::scrollTo(QScrollBar* bar, int value, int milliseconds, QEasingCurve::Type curve)
{
    animate(bar, "value", value, milliseconds, curve);
}

} // namespace parlane
