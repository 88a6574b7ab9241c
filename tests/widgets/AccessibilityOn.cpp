/*
 * Constructing an AccessibilityOn makes it the one instance in `current`, routes Qt's
 * accessibility update events to the static `handle`, and activates the platform bridge;
 * destruction undoes these in reverse order. `handle` records each event's type, object, child and
 * name, then passes the event to the optional reader. `of` filters the recorded list.
 */
#include "widgets/AccessibilityOn.h"

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <cassert>

namespace parlane::testing {
namespace {

// Lets the static `handle` reach the live instance; it is non-null only while one object exists,
// as the constructor asserts.
AccessibilityOn* current = nullptr;

QPlatformAccessibility* platformAccessibility()
{
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    // Null without an integration or accessibility support, and then activation is skipped.
    return integration ? integration->accessibility() : nullptr;
}

} // namespace

AccessibilityOn::AccessibilityOn(std::function<void(QAccessibleEvent*)> reader) : reader_(std::move(reader))
{
    assert(!current);
    current = this;
    before_ = QAccessible::installUpdateHandler(&AccessibilityOn::handle);
    if (QPlatformAccessibility* platform = platformAccessibility())
        platform->setActive(true);
}

AccessibilityOn::~AccessibilityOn()
{
    if (QPlatformAccessibility* platform = platformAccessibility())
        platform->setActive(false);
    QAccessible::installUpdateHandler(before_);
    current = nullptr;
}

void AccessibilityOn::handle(QAccessibleEvent* event)
{
    if (!current)
        return;
    // A destroyed object's interface is never asked for, so such events keep an empty name.
    QAccessibleInterface* about =
        event->type() == QAccessible::ObjectDestroyed ? nullptr : event->accessibleInterface();
    current->events_.push_back(
        {event->type(), event->object(), event->child(), about ? about->text(QAccessible::Name) : QString()});
    if (current->reader_)
        current->reader_(event);
}

std::vector<AccessibilityOn::Event> AccessibilityOn::of(QAccessible::Event type, const QObject* object) const
{
    std::vector<Event> out;
    // Matches the object pointer exactly, and the result keeps recording order.
    for (const Event& event : events_)
        if (event.type == type && event.object == object)
            out.push_back(event);
    return out;
}

} // namespace parlane::testing
