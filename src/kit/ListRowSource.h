#pragma once
// The rows of a list, as a screen gives them: a count, each row's data by index, what a screen reader says of a row,
// what a click and the context menu do, and notices when rows come, go or change.

#include "kit/ListRowData.h"

#include <QObject>

class QMenu;

namespace parlane {

class ListRowSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual int rowCount() const = 0;
    virtual ListRowData row(int index) const = 0;
    // What fixes a row's height (title, badges, selection, line limit); a long list may leave the rest out.
    virtual ListRowData rowShape(int index) const { return row(index); }
    // The row's name to a screen reader: what a sighted user reads in it. By default the row's texts in the order
    // they show (accessibleTextOf).
    virtual QString accessibleText(int index) const { return accessibleTextOf(row(index)); }
    // A click anywhere on the row.
    virtual void activate(int index) { (void)index; }
    // Fills the row's context menu; an empty menu is not shown.
    virtual void fillContextMenu(int index, QMenu* menu) { (void)index, (void)menu; }

    // Tell the views (the same as emitting the signals).
    void notifyInserted(int first, int count) { emit rowsInserted(first, count); }
    void notifyRemoved(int first, int count) { emit rowsRemoved(first, count); }
    void notifyChanged(int first, int count) { emit rowsChanged(first, count); }
    void notifyReset() { emit reset(); }

    // The texts of a row as they are read: the title (its first words, as much as a line of it shows), the pair's
    // target after an arrow, the badges, then the meta line, its dots read as pauses, and the state it says unshown.
    static QString accessibleTextOf(const ListRowData& row);
    // A row's title as it is read: its first words, as much as a line of it shows, and "…" where it was cut.
    static QString readTitle(const QString& title);

signals:
    void rowsInserted(int first, int count);
    void rowsRemoved(int first, int count);
    void rowsChanged(int first, int count);
    void reset();
};

} // namespace parlane
