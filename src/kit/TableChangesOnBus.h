#pragma once
// Qt 6.4's bridge drops a table's model changes (QAccessibleTableModelChangeEvent): a screen reader on the bus is told
// nothing of rows that come and go, nor of a table whose rows were all replaced (a search), and a client that keeps a
// table's children or count goes on with those of before. They are told here as AT-SPI tells them, on the bridge's own
// connection: rows inserted or deleted (object:row-inserted, object:row-deleted, the first row and how many) with each
// child that came or went (object:children-changed, its index, for a few rows at a time), or the model changed
// (object:model-changed) when every row may have. A later Qt's bridge may tell them itself (not checked): there
// nothing is added.

#include <QAccessible>
#include <QString>

#include <vector>

namespace parlane::TableChangesOnBus {

#define PARLANE_QT_BRIDGE_DROPS_TABLE_CHANGES (QT_VERSION < QT_VERSION_CHECK(6, 5, 0))

// One signal of org.a11y.atspi.Event.Object: its member, kind and details, and the child it names (its index in the
// table; -1: none).
struct Signal {
    QString member;
    QString kind;
    int detail1 = 0;
    int detail2 = 0;
    int child = -1;
    bool operator==(const Signal&) const = default;
};

// Children told one by one at most, for one change: more than a screenful of rows.
inline constexpr int kChildrenTold = 64;

// What AT-SPI says of `change` to a table of `columns` columns.
std::vector<Signal> signalsFor(const QAccessibleTableModelChangeEvent& change, int columns);

// Sends them for `change` on the bridge's connection, where the bridge is on and drops them.
void tell(QAccessibleTableModelChangeEvent* change);

} // namespace parlane::TableChangesOnBus
