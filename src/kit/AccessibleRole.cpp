/*
 * Gives a plain widget an accessible role. The role is stored in a dynamic property, and a factory
 * is installed that, for any widget holding that property, makes a generic QAccessibleWidget with
 * that role.
 */
#include "kit/AccessibleRole.h"

#include "kit/AccessibleFactory.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace parlane {
namespace {

constexpr char kRole[] = "parlane.accessibleRole";

QAccessibleInterface* containerAccessibility(const QString&, QObject* object)
{
    if (!object->isWidgetType())
        return nullptr;
    // Widgets without the property get null, so Qt falls through to its other factories or its
    // default interface.
    const QVariant role = object->property(kRole);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), static_cast<QAccessible::Role>(role.toInt()));
}

} // namespace

void setAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    installAccessibleFactory(containerAccessibility);
    widget->setProperty(kRole, static_cast<int>(role));
}

} // namespace parlane
