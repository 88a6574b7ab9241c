#pragma once
// A vertical scroll area on the kit's surfaces: no frame, no fill of its own (the column's or pane's shows
// through), and a slim scroll indicator in the kit's colours. It shows the control that takes the focus inside it
// through FocusInView, wherever the focus came from.
//
// Content the keys cannot reach (a long text, figures, no control among them) is read by keys all the same: while
// the body holds no stop of the Tab chain and has more to show than fits, the area is the stop, in the place of its
// content in the chain. It shows the ring just inside its edge and scrolls by the arrows, Page Up and Page Down,
// Space, Home and End (with Ctrl too). A click leaves the focus where it is.

#include "kit/WithHover.h"

#include <QScrollArea>
#include <QScrollBar>

#include <optional>

class QKeyEvent;

namespace parlane {

class KitScrollBar : public WithHover<QScrollBar> {
    Q_OBJECT
public:
    explicit KitScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// How a key pages a view: Page Up and Page Down, Space (Shift+Space back), Home and End (with Ctrl too); none for
// any other key.
std::optional<QAbstractSlider::SliderAction> pagingAction(const QKeyEvent* event);

class KitScrollArea : public QScrollArea {
    Q_OBJECT
public:
    // Scrolls `body`, which keeps the width of the area.
    explicit KitScrollArea(QWidget* body, QWidget* parent = nullptr);

    // Whether the area is a stop of the Tab chain now: its body holds none while it has more to show than fits.
    bool readsByKeys() const { return focusPolicy() != Qt::NoFocus; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Ring;
    void updateStop();

    Ring* ring_;
};

} // namespace parlane
