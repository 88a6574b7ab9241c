#pragma once
// A group of rows in a list column, painted from a row source: only rows inside the visible area are painted,
// and no widget exists per row, so a list of the whole history costs what a screenful costs. Rows keep their
// hover, click anywhere in their rectangle, and open their context menu; one changed row repaints alone.
//
// The keyboard reaches the rows as one stop of the Tab chain, ringed at the selected row, where Up and Down
// activate the row above or below (as a click does), Page Up and Page Down the row a page away, Home and End the
// first and the last row. An empty list is no stop, and one emptied under the focus hands it to the control above
// it. Groups side by side in one parent (the sections of a column)
// act as one list: only the group holding the selection is a stop (the first group when none does), and the
// arrows go on into the next group.
//
// A screen reader reads each group as a list of its rows (ListRowsAccessible), told as the selection moves.

#include "kit/ListRowSource.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;

namespace parlane {

class ListRows : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QStringList shownTexts READ shownTexts)
public:
    explicit ListRows(ListRowSource* source, QWidget* parent = nullptr);

    ListRowSource* source() const { return source_; }
    int rowCount() const { return static_cast<int>(heights_.size()); }
    QRect rowRect(int index) const;
    // The row at `y` (widget coordinates), or -1.
    int rowAt(int y) const;
    int hoveredRow() const { return hovered_; }
    // Titles of the rows the user can see now, in order.
    QStringList shownTexts() const;

    // The rows may be very many (a whole history). A screen reader counts a list's items by asking each row its role,
    // and reads a panel's labels by walking every row of a list in it: such rows are told as a table of one column,
    // whose size it reads from the table and which it does not walk. Set before the list is read.
    void setManyRows(bool many);
    bool manyRows() const { return manyRows_; }

    // Keys go to `handler` first (true: handled), before the arrows' own moves.
    void setKeyHandler(std::function<bool(QKeyEvent*)> handler);
    // The selected row (as the source last said), or -1.
    int selectedRow() const { return selected_; }
    // Gives the focus to the nearest stop of the Tab chain before the list among the widgets of its parent (the
    // search field above it); false when there is none. A list left empty with the focus does so itself.
    bool focusControlBefore();

    QSize sizeHint() const override;
    // Where the focus is in the rows: the selected row, which FocusInView brings into view when they take the focus.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void relayout();
    void inserted(int first, int count);
    void removed(int first, int count);
    void changed(int first, int count);
    void setHovered(int index);
    void followFocus();
    void updateFocusPolicy();
    // The groups of rows beside this one in its parent, top to bottom (this one too).
    std::vector<ListRows*> groups() const;
    // After the rows changed: the stops of the groups follow the selection, and a focused list keeps it in view.
    void selectionMayHaveMoved();
    void moveSelection(int step);
    // Page Up and Down move the selection a view's height, Home and End to the list's first and last row.
    void jumpSelection(Qt::Key key);
    int measure(int index) const;

    struct Measured {
        ListRowData shape;
        int width = 0;
        int height = 0;
    };
    mutable std::optional<Measured> lastMeasured_;
    QPointer<ListRowSource> source_;
    std::vector<int> heights_;
    std::vector<bool> wraps_;            // by row: whether its title wraps, as last measured
    mutable bool measuredWraps_ = false; // of the row measured last
    std::vector<int> tops_; // prefix sums: tops_[i] is row i's top, tops_.back() the total
    int measuredWidth_ = -1;
    int hovered_ = -1;
    mutable int selected_ = -1; // noted as rows are measured
    int settledSelected_ = -1;  // the selection the stops and the scroll last followed
    int pressed_ = -1;
    bool manyRows_ = false;
    std::function<bool(QKeyEvent*)> keyHandler_;
};

} // namespace parlane
