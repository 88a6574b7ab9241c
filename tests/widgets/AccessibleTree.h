#pragma once
// Reading what assistive technology reads: the texts of a widget's accessible tree, and the accessible events the
// application sends while a log is alive.

#include <QAccessible>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

namespace parlane::testing {

// Every name, value and text (through the text interface) of the shown objects of the accessible tree of `root`.
QStringList accessibleTexts(QWidget* root);

// The texts a sighted user reads in `root`, one per widget that shows one (not the rows a list paints).
QStringList paintedTexts(QWidget* root);

// Records each accessible event while it lives, in place of the handler before it, which it puts back; Qt sends them
// only while assistive technology listens, so it listens meanwhile.
class AccessibleEventLog {
public:
    struct Entry {
        QAccessible::Event type;
        QPointer<QObject> object;
        QAccessible::Role role;
        QString name;
        QAccessible::State changed; // of a state change
    };

    AccessibleEventLog();
    ~AccessibleEventLog();
    AccessibleEventLog(const AccessibleEventLog&) = delete;
    AccessibleEventLog& operator=(const AccessibleEventLog&) = delete;

    const std::vector<Entry>& entries() const { return entries_; }
    void clear() { entries_.clear(); }
    // The events of `type`, in order.
    std::vector<Entry> of(QAccessible::Event type) const;
    // What the announcer said, in order.
    QStringList announced() const;

private:
    static void record(QAccessibleEvent* event);

    QAccessible::UpdateHandler previous_;
    bool wasActive_;
    std::vector<Entry> entries_;
};

} // namespace parlane::testing
