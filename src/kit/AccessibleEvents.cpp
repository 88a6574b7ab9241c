#include "kit/AccessibleEvents.h"

#include <QAccessible>
#include <QWidget>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace parlane::AccessibleEvents {
namespace {

QAccessible::UpdateHandler next = nullptr;

void tell(QAccessibleEvent* event)
{
    if (!reachesReaders(event))
        return;
    if (next) {
        next(event);
        return;
    }
    if (QPlatformAccessibility* bridge = QGuiApplicationPrivate::platformIntegration()->accessibility())
        bridge->notifyAccessibilityUpdate(event);
}

} // namespace

void install()
{
    static const bool installed = (next = QAccessible::installUpdateHandler(tell), true);
    (void)installed;
}

bool reachesReaders(const QAccessibleEvent* event)
{
    switch (event->type()) {
    case QAccessible::ObjectCreated:
    case QAccessible::ObjectDestroyed:
    case QAccessible::ObjectShow:
    case QAccessible::ObjectHide:
    case QAccessible::ParentChanged: return true;
    default: break;
    }
    const QObject* object = event->object();
    return !object || !object->isWidgetType() || static_cast<const QWidget*>(object)->isVisible();
}

} // namespace parlane::AccessibleEvents
