#pragma once
// What Orca 43 asks of a program when the focus comes into a panel of it, question by question, over Qt's accessible
// tree: each question (a role, a state set, a child count, a child, a relation set, a table's size, an index) is one
// call over the bus, where a long walk costs minutes. Read from Orca 43.1's own source:
// - the panel's labels (script_utilities.unrelatedLabels): it walks every child, asking its role and, where the role
//   is not one it passes by (a combo box, list box, menu, menu bar, scroll pane, split pane, table, tree or tree
//   table), its states; a child that does not show is left with what lies under it; a label with no relation is kept;
//   it looks under every other child;
// - each ancestor of the focused object up to the panel: a list's items are counted by asking each child its role
//   (speech_generator._generateNumberOfChildren), a table says its rows and columns (generator._generateTable);
// - the focused object's place among its siblings (getPositionAndSetSize): from the parent's child count and the
//   object's index where there are more than 100 of them, else from every sibling's role.
// Roles are asked once per object (libatspi keeps them); everything else each time.

#include <QAccessible>
#include <QStringList>

namespace parlane::testing {

struct ReaderWalk {
    long calls = 0;     // questions asked
    QStringList labels; // the panel's labels it keeps
    // What it says of the counting ancestor: "N items" for a list, "N rows M columns" for a table; empty for neither.
    QString count;
};

// The questions Orca 43 asks when the focus comes from outside `panel` to `focused`, inside it.
ReaderWalk readAsOrca(QAccessibleInterface* panel, QAccessibleInterface* focused);

} // namespace parlane::testing
