#pragma once
// Reads a window as assistive technology does: through the accessible tree Qt builds (interfaces and their
// children, the rows a list makes on demand included), not through the widget tree.

#include <QAccessible>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace parlane::testing {

struct AccessibleNode {
    QAccessibleInterface* iface = nullptr;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QString path;  // from the root: each node's role, object name or class, and name
    int depth = 0; // the root's is 0

    QString toString() const;
};

// Calls `visit` for `root` and every node under it, depth first, in child order; a node that is invisible is
// skipped with what lies under it.
void walkAccessible(QWidget* root, const std::function<void(const AccessibleNode&)>& visit);

// Every control under `root` the keys reach (focusable, visible, enabled, a Tab stop where it is a widget, and every
// stop of the Tab chain whatever its accessible says) that a screen reader cannot say: no name, or a name or
// description that is only its placeholder or prompt.
std::vector<AccessibleNode> unnamedControls(QWidget* root);

// The tree under `root`, one node a line, indented by depth: for a failing test's message.
QString accessibleTreeText(QWidget* root);

// The accessible node of `object` (a widget, or a part Qt made one for).
AccessibleNode accessibleOf(QObject* object);

} // namespace parlane::testing
