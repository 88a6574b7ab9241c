#pragma once
// Reading what assistive technology reads: the texts of a widget's accessible tree, and the accessible events the
// application sends while a log is alive.

#include <QAccessible>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <set>
#include <utility>
#include <vector>

class QWidget;

namespace parlane::testing {

// Every name, value and text (through the text interface) of the shown objects of the accessible tree of `root`.
QStringList accessibleTexts(QWidget* root);

// The texts a sighted user reads in `root`, one per widget that shows one (not the rows a list paints).
QStringList paintedTexts(QWidget* root);

// Records each accessible event that reaches the bus while it lives, in place of the handler before it, which it puts back; Qt sends them
// only while assistive technology listens, so it listens meanwhile, as a screen reader on the bus switches it on.
// One at a time.
class AccessibleEventLog {
public:
    struct Entry {
        QAccessible::Event type;
        QPointer<QObject> object;
        int child;                  // the child the event is about, -1 for the object itself
        QAccessible::Role role;     // of what the event is about, read when it was sent
        QString name;
        QAccessible::State changed; // of a state change
        // What the event tells: the name or description it names, the changed states' values, the text that went
        // or came (and where), the value; empty for other events.
        QString told;
    };

    // `reader` also sees each event as it comes, as a screen reader would, and may read the tree.
    explicit AccessibleEventLog(std::function<void(QAccessibleEvent*)> reader = {});
    ~AccessibleEventLog();
    AccessibleEventLog(const AccessibleEventLog&) = delete;
    AccessibleEventLog& operator=(const AccessibleEventLog&) = delete;

    const std::vector<Entry>& entries() const { return entries_; }
    void clear() { entries_.clear(); }
    // The events of `type`, in order; of those, the ones about `object` (or a child of it).
    std::vector<Entry> of(QAccessible::Event type) const;
    std::vector<Entry> of(QAccessible::Event type, const QObject* object) const;
    // The interfaces that events about `object` itself (one alive now) were about, heard by the bus or not: one, which
    // Qt made for it and kept, unless one was deleted and made again.
    std::set<QAccessible::Id> facesOf(const QObject* object) const;
    // What the announcer said, in order.
    QStringList announced() const;
    // The events that told an object what it already held: a name, description, state or value set again, a text
    // taken out and put back as it was. One line each.
    QStringList repeats() const;

private:
    static void record(QAccessibleEvent* event);

    std::function<void(QAccessibleEvent*)> reader_;
    QAccessible::UpdateHandler previous_;
    bool wasActive_;
    std::vector<Entry> entries_;
    std::vector<std::pair<QPointer<QObject>, QAccessible::Id>> faces_;
};

} // namespace parlane::testing
