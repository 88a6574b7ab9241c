#pragma once
// What a screen reader is told of a group of rows (ListRows): a list, named by its section, with a list item for each
// row, named by what the row shows (its source's accessible text), selectable, selected and focused with the
// selection, at the row's place. To the bus it is also a table of one column, which reads the selection; rows that
// may be very many (ListRows::setManyRows) are told as that table, of cells. An item is made only when it is asked for
// and kept by its row's index until rows before it come or go, so that a list of the whole history costs what is
// read of it; once a reader that asked for many has been quiet a moment (asking nothing of the list or of any item it
// was handed, and every list of all the rows the program made for it has reached the bus, and a while more for it to
// take that in), only the items of the rows in view and of the selection are kept, and the memory of the rest goes
// back.
//
// ListRows tells it what happens to its rows. It keeps the items made in step and, while accessibility is active,
// sends the events a screen reader follows, as Qt's own list view does: the selected item added and the old one
// removed from the selection, the focus on the selected item as the selection moves under the focus or the focus
// comes to the list, rows inserted, removed or reset, and a new name of an item already read.

#include "platform/accessibility_bus/HandedOutChildren.h"

#include <QAccessibleWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTimer;

namespace parlane {

class ListRows;

class ListRowsAccessible : public QAccessibleWidget,
                           public QAccessibleTableInterface,
                           public platform::HandedOutChildren {
public:
    explicit ListRowsAccessible(ListRows* rows);
    ~ListRowsAccessible() override;

    // Makes QAccessible build this for every ListRows of the running application.
    static void install();

    // What ListRows tells, after its own rows have followed.
    static void rowsInserted(ListRows* rows, int first, int count);
    static void rowsRemoved(ListRows* rows, int first, int count);
    static void rowsReset(ListRows* rows);
    static void rowsChanged(ListRows* rows, int first, int count);
    static void selectionSettled(ListRows* rows);
    static void focusChanged(ListRows* rows, bool in);

    // How many row items exist now.
    int madeItems() const { return static_cast<int>(made_.size()); }
    // A reader asked something of the list or of one of its items.
    void asked() const;
    // What the wait for a quiet reader does when it ends (tests call it in its place): where the reader asked nothing
    // since the wait began and no list of every row is on its way to it, the items of rows out of view and out of the
    // selection go (true); else it waits again, a whole wait from the last question, and longer from the last item
    // handed out (made, or listed and delivered) the more were made since the reader was last quiet (a reader takes in
    // a list of every row before it asks about one).
    bool releaseIfQuiet();
    void childrenListed(std::shared_ptr<const platform::ChildrenDelivery> delivery) override;

    // A list, or a table of one column while its rows may be very many (ListRows::setManyRows).
    QAccessible::Role role() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    // Where the rows show: in a scroll area the rows are as tall as all of them, and a reader finds the first and last
    // rows in view at this box's top and bottom, as in Qt's own views.
    QRect rect() const override;

    // One column; a row per row.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override { return selectedRowCount(); }
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override { return 1; }
    int rowCount() const override { return childCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    // Selecting a row is what a click on it does; the one selection of the list is never emptied by the bus.
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // The items follow the rows through ListRows before any event is sent, also while no event is.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    ListRows* rows() const;
    // The interface of `rows` if there is one; with `make`, one is made while accessibility is active.
    static ListRowsAccessible* of(ListRows* rows, bool make);
    void send(QAccessible::Event type, int child) const;
    // Rows came or went: each item made, and each row told, takes the index `after` gives (-1: its row is gone).
    void renumber(const std::function<int(int)>& after);
    void tellFocus();
    // Many items made: those of rows out of view and out of the selection go once the reader has been quiet.
    void releaseLater() const;
    void releaseUnread();

    // A told row from before a reset, which may come back at another index.
    static constexpr int kAfterReset = -2;

    const ListRows* const key_;
    mutable std::map<int, QAccessible::Id> made_; // by row
    // The selected row the bus was told of, and its name: after a reset, the same row selected again is no news.
    int toldSelected_ = -1;
    QString toldSelectedName_;
    // The row the focus was last given to while the list holds it.
    int toldFocus_ = -1;
    mutable std::unique_ptr<QTimer> release_;
    mutable bool asked_ = false; // since the wait began
    mutable std::chrono::steady_clock::time_point lastAsked_;
    // When items were last handed out: made (the toolkit's bridge hands them out as it makes them), or listed by the
    // program and delivered.
    mutable std::chrono::steady_clock::time_point lastHandedOut_;
    // The lists of every row made for a reader and not yet delivered, since when.
    struct Listed {
        std::chrono::steady_clock::time_point since;
        std::shared_ptr<const platform::ChildrenDelivery> delivery;
    };
    std::vector<Listed> listed_;
    mutable long long madeSinceQuiet_ = 0; // items made since the reader was last quiet
};

} // namespace parlane
