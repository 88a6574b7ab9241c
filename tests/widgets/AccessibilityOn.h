#pragma once
// Qt's accessibility switched on for the life of the object, as a screen reader on the bus switches it, with the
// events Qt would send to the bus kept here instead (each with the name of what it is about, read when it was sent);
// off again, and the earlier receiver of events back, at its end. One at a time.

#include <QAccessible>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

namespace parlane::testing {

class AccessibilityOn {
public:
    struct Event {
        QAccessible::Event type;
        QPointer<QObject> object;
        int child;
        QString name;
    };

    // `reader` also sees each event as it comes, as a screen reader would, and may read the tree.
    explicit AccessibilityOn(std::function<void(QAccessibleEvent*)> reader = {});
    ~AccessibilityOn();
    AccessibilityOn(const AccessibilityOn&) = delete;
    AccessibilityOn& operator=(const AccessibilityOn&) = delete;

    const std::vector<Event>& events() const { return events_; }
    void clear() { events_.clear(); }
    // The events of `type` about `object` (its children's too), in order.
    std::vector<Event> of(QAccessible::Event type, const QObject* object) const;

private:
    static void handle(QAccessibleEvent* event);

    std::function<void(QAccessibleEvent*)> reader_;
    std::vector<Event> events_;
    QAccessible::UpdateHandler before_;
};

} // namespace parlane::testing
