/*
 * Collects what assistive technology would read from a widget tree, and logs accessible events
 * while a log object lives. The constructor swaps in the static `record` as update handler, keeps
 * the previous handler and the platform's active flag, and points the file-scope `current` at
 * itself; the destructor puts all three back, so only one log may live at a time. Each event
 * passes through `record`, which notes the interface made for its object, drops events that
 * AccessibleEvents::reachesReaders rejects, and stores an Entry with the role, name and text that
 * `toldBy` derives. The query methods filter those entries afterwards, and `repeats` replays them
 * in order to find events that told nothing new.
 */
#include "widgets/AccessibleTree.h"

#include "kit/AccessibleEvents.h"
#include "widgets/AccessibleWalk.h"
#include "widgets/Widgets.h"

#include <QAccessibleInterface>
#include <QWidget>

#include <map>
#include <tuple>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace parlane::testing {
namespace {

// The one live log that the static handler writes to; null outside a log's lifetime, when `record`
// drops every event.
AccessibleEventLog* current = nullptr;

// What `event` tells about `node`, as AccessibleEventLog::Entry::told says.
QString toldBy(QAccessibleEvent* event, QAccessibleInterface* node)
{
    switch (event->type()) {
    case QAccessible::NameChanged: return node->text(QAccessible::Name);
    case QAccessible::DescriptionChanged: return node->text(QAccessible::Description);
    // Each byte of the state is printed as "current&changed/changed" in hex, so two StateChanged
    // events compare equal in `repeats` only when the same bits changed to the same values; e.g. a
    // mask byte of 4 gives "4/4 " with that bit now set and "0/4 " with it cleared.
    case QAccessible::StateChanged: {
        const QAccessible::State changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        const QAccessible::State now = node->state();
        QString out;
        // The state is a set of one-bit fields: compared bit by bit through their bytes.
        const auto* mask = reinterpret_cast<const unsigned char*>(&changed);
        const auto* bits = reinterpret_cast<const unsigned char*>(&now);
        for (std::size_t i = 0; i < sizeof(QAccessible::State); ++i)
            out += QString::number(mask[i] & bits[i], 16) + u'/' + QString::number(mask[i], 16) + u' ';
        return out;
    }
    case QAccessible::TextInserted: {
        const auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        // Inserts and removals are marked '+' and '-' before "position:text", so `repeats` can
        // strip the sign with mid(1) and compare "3:abc" from a removal with "3:abc" from the next
        // insertion.
        return QStringLiteral("+%1:").arg(e->changePosition()) + e->textInserted();
    }
    case QAccessible::TextRemoved: {
        const auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        return QStringLiteral("-%1:").arg(e->changePosition()) + e->textRemoved();
    }
    case QAccessible::TextUpdated: {
        const auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        // Put in for what it took out: nothing changed.
        if (e->textRemoved() == e->textInserted())
            return QStringLiteral("=%1:").arg(e->changePosition()) + e->textInserted();
        // Otherwise both texts are kept, removed first, split by '|'.
        return QStringLiteral("-+%1:").arg(e->changePosition()) + e->textRemoved() + u'|' + e->textInserted();
    }
    case QAccessible::ValueChanged:
        // The value carried by the event is reported, not one read back from the node.
        return static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
    // Other event types tell nothing, so their `told` stays empty.
    default: return {};
    }
}

} // namespace

// Gathers the non-empty Name and Value of each shown node, plus its whole text through the text
// interface when it has one; one node can add up to three strings, and the same string may come
// more than once.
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

// Walks the widget tree, not the accessible tree; findChildren returns only descendants, so `root`
// itself adds nothing, and widgets hidden relative to `root` are passed over.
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

// Reaches the platform's accessibility object through Qt's private platform integration API.
QPlatformAccessibility* platformAccessibility()
{
    return QGuiApplicationPrivate::platformIntegration()->accessibility();
}

} // namespace

// `record` is installed in the initializer and the handler it replaces is kept for the destructor;
// the active flag is read before the body forces it on.
AccessibleEventLog::AccessibleEventLog(std::function<void(QAccessibleEvent*)> reader)
    : reader_(std::move(reader)), previous_(QAccessible::installUpdateHandler(record)),
      wasActive_(platformAccessibility()->isActive())
{
    // A second live log would take over `current`, so the first would hear nothing more.
    Q_ASSERT(!current);
    current = this;
    // Events are only sent while accessibility is active, so it is switched on for the log's
    // lifetime.
    platformAccessibility()->setActive(true);
}

AccessibleEventLog::~AccessibleEventLog()
{
    // Undoes the constructor: activity as it was, then the previous handler, then `current`.
    platformAccessibility()->setActive(wasActive_);
    QAccessible::installUpdateHandler(previous_);
    current = nullptr;
}

void AccessibleEventLog::record(QAccessibleEvent* event)
{
    if (!current)
        return;
    // What goes or has gone is not asked about. Of the rest, Qt has made the interface before the event reaches us.
    const bool goes = event->type() == QAccessible::ObjectDestroyed || event->type() == QAccessible::ObjectHide;
    // Only events about the object itself (child -1) with a non-null object record an interface
    // id; `facesOf` later gathers these ids per object.
    if (event->child() == -1 && !goes && event->object())
        if (QAccessibleInterface* face = event->accessibleInterface())
            current->faces_.emplace_back(event->object(), QAccessible::uniqueId(face));
    // What the program keeps from the bus is not heard.
    if (!AccessibleEvents::reachesReaders(event))
        return;
    // Role stays NoRole and name and told stay empty unless an interface is read below.
    Entry entry{event->type(), event->object(), event->child(), QAccessible::NoRole, {}, {}, {}};
    // For a hide or destroy event the entry keeps only type, object, child and, for a state
    // change, the mask.
    if (QAccessibleInterface* node = goes ? nullptr : event->accessibleInterface()) {
        entry.role = node->role();
        entry.name = node->text(QAccessible::Name);
        entry.told = toldBy(event, node);
    }
    // The changed mask is stored even when no interface was read.
    if (event->type() == QAccessible::StateChanged)
        entry.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    current->entries_.push_back(std::move(entry));
    // The reader runs after the entry is stored, so the log it may look at already holds this
    // event.
    if (current->reader_)
        current->reader_(event);
}

// Copies matching entries in arrival order; an empty vector when none match.
std::vector<AccessibleEventLog::Entry> AccessibleEventLog::of(QAccessible::Event type) const
{
    std::vector<Entry> out;
    for (const Entry& entry : entries_)
        if (entry.type == type)
            out.push_back(entry);
    return out;
}

// Compares object pointers exactly; an entry whose object has since been deleted holds null and
// matches only a null argument.
std::vector<AccessibleEventLog::Entry> AccessibleEventLog::of(QAccessible::Event type, const QObject* object) const
{
    std::vector<Entry> out;
    for (const Entry& entry : entries_)
        if (entry.type == type && entry.object == object)
            out.push_back(entry);
    return out;
}

// Gathers the distinct ids over every record of `object`; one id means the same interface served
// each event.
std::set<QAccessible::Id> AccessibleEventLog::facesOf(const QObject* object) const
{
    std::set<QAccessible::Id> out;
    for (const auto& [each, face] : faces_)
        if (each == object)
            out.insert(face);
    return out;
}

// A notification is an ObjectShow whose node had the Notification role; its name is what was said.
QStringList AccessibleEventLog::announced() const
{
    QStringList out;
    for (const Entry& entry : of(QAccessible::ObjectShow))
        if (entry.role == QAccessible::Notification)
            out << entry.name;
    return out;
}

// Replays entries in order with two maps: `held` keeps the last text told per object, child and
// event type; `removed` keeps the last text removed per object and child until the next insertion.
// Entries whose object is gone are skipped.
QStringList AccessibleEventLog::repeats() const
{
    QStringList out;
    // What each object (or row of it) was last told, by the kind of event.
    std::map<std::tuple<const QObject*, int, QAccessible::Event>, QString> held;
    std::map<std::pair<const QObject*, int>, QString> removed; // a text that went, until the next text event
    for (const Entry& entry : entries_) {
        const QObject* object = entry.object.data();
        if (!object)
            continue;
        const auto line = [&] {
            return QStringLiteral("%1 %2 \"%3\" (%4): %5")
                .arg(QString::fromLatin1(object->metaObject()->className()), object->objectName(), entry.name)
                .arg(entry.child)
                .arg(QString::fromLatin1(qAccessibleEventString(entry.type)) + u' ' + entry.told);
        };
        switch (entry.type) {
        case QAccessible::NameChanged:
        case QAccessible::DescriptionChanged:
        case QAccessible::StateChanged:
        case QAccessible::ValueChanged:
        case QAccessible::TextUpdated: {
            const auto key = std::make_tuple(object, entry.child, entry.type);
            const auto found = held.find(key);
            // A TextUpdated is a repeat by itself when `toldBy` marked it '='; the other kinds
            // repeat when the same key told the same text last time, e.g. two NameChanged events
            // on one button both telling "Save" make the second a line.
            const bool same = entry.type == QAccessible::TextUpdated ? entry.told.startsWith(u'=')
                                                                     : found != held.end() && found->second == entry.told;
            if (same)
                out << line();
            // The latest text is stored after a repeat too, so three equal events give two lines.
            held[key] = entry.told;
            break;
        }
        // mid(1) drops the '-' so the position and text compare with an insertion's.
        case QAccessible::TextRemoved: removed[{object, entry.child}] = entry.told.mid(1); break;
        case QAccessible::TextInserted: {
            const auto went = removed.find({object, entry.child});
            // A removal "-3:abc" followed by an insertion "+3:abc" on the same object and child
            // gives a line.
            if (went != removed.end() && went->second == entry.told.mid(1))
                out << line();
            // Any insertion ends the pairing, so only the insertion right after a removal is
            // compared.
            removed.erase({object, entry.child});
            break;
        }
        default: break;
        }
    }
    return out;
}

} // namespace parlane::testing
