#pragma once
// The rows of a list, as a screen gives them: a count, each row's data by index, what a click and the context
// menu do, and notices when rows come, go or change.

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
    // A click anywhere on the row.
    virtual void activate(int index) { (void)index; }
    // Fills the row's context menu; an empty menu is not shown.
    virtual void fillContextMenu(int index, QMenu* menu) { (void)index, (void)menu; }

    // Tell the views (the same as emitting the signals).
    void notifyInserted(int first, int count) { emit rowsInserted(first, count); }
    void notifyRemoved(int first, int count) { emit rowsRemoved(first, count); }
    void notifyChanged(int first, int count) { emit rowsChanged(first, count); }
    void notifyReset() { emit reset(); }

signals:
    void rowsInserted(int first, int count);
    void rowsRemoved(int first, int count);
    void rowsChanged(int first, int count);
    void reset();
};

} // namespace parlane
