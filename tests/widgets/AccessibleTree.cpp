#include "widgets/AccessibleTree.h"

#include "widgets/AccessibleWalk.h"
#include "widgets/Widgets.h"

#include <QAccessibleInterface>
#include <QWidget>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace parlane::testing {
namespace {

AccessibleEventLog* current = nullptr;

} // namespace

QStringList accessibleTexts(QWidget* root)
{
    QStringList out;
    walkAccessible(root, [&out](const AccessibleNode& node) {
        for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Value})
            if (const QString text = node.iface->text(kind); !text.isEmpty())
                out << text;
        if (QAccessibleTextInterface* text = node.iface->textInterface())
            if (const QString all = text->text(0, text->characterCount()); !all.isEmpty())
                out << all;
    });
    return out;
}

QStringList paintedTexts(QWidget* root)
{
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->isVisibleTo(root))
            if (const QString text = shownText(w); !text.isEmpty())
                out << text;
    return out;
}

namespace {

QPlatformAccessibility* platformAccessibility()
{
    return QGuiApplicationPrivate::platformIntegration()->accessibility();
}

} // namespace

AccessibleEventLog::AccessibleEventLog(std::function<void(QAccessibleEvent*)> reader)
    : reader_(std::move(reader)), previous_(QAccessible::installUpdateHandler(record)),
      wasActive_(platformAccessibility()->isActive())
{
    Q_ASSERT(!current);
    current = this;
    platformAccessibility()->setActive(true);
}

AccessibleEventLog::~AccessibleEventLog()
{
    platformAccessibility()->setActive(wasActive_);
    QAccessible::installUpdateHandler(previous_);
    current = nullptr;
}

void AccessibleEventLog::record(QAccessibleEvent* event)
{
    if (!current)
        return;
    Entry entry{event->type(), event->object(), event->child(), QAccessible::NoRole, {}, {}};
    // What goes or has gone is not asked about.
    const bool asks = event->type() != QAccessible::ObjectDestroyed && event->type() != QAccessible::ObjectHide;
    if (QAccessibleInterface* node = asks ? event->accessibleInterface() : nullptr) {
        entry.role = node->role();
        entry.name = node->text(QAccessible::Name);
    }
    if (event->type() == QAccessible::StateChanged)
        entry.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    current->entries_.push_back(std::move(entry));
    if (current->reader_)
        current->reader_(event);
}

std::vector<AccessibleEventLog::Entry> AccessibleEventLog::of(QAccessible::Event type) const
{
    std::vector<Entry> out;
    for (const Entry& entry : entries_)
        if (entry.type == type)
            out.push_back(entry);
    return out;
}

std::vector<AccessibleEventLog::Entry> AccessibleEventLog::of(QAccessible::Event type, const QObject* object) const
{
    std::vector<Entry> out;
    for (const Entry& entry : entries_)
        if (entry.type == type && entry.object == object)
            out.push_back(entry);
    return out;
}

QStringList AccessibleEventLog::announced() const
{
    QStringList out;
    for (const Entry& entry : of(QAccessible::ObjectShow))
        if (entry.role == QAccessible::Notification)
            out << entry.name;
    return out;
}

} // namespace parlane::testing
