#pragma once
// A vertical scroll area on the kit's surfaces: no frame, no fill of its own (the column's or pane's shows
// through), and a slim scroll indicator in the kit's colours. It shows the control that takes the focus inside it
// through FocusInView, wherever the focus came from.

#include "kit/WithHover.h"

#include <QScrollArea>
#include <QScrollBar>

namespace parlane {

class KitScrollBar : public WithHover<QScrollBar> {
    Q_OBJECT
public:
    explicit KitScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class KitScrollArea : public QScrollArea {
    Q_OBJECT
public:
    // Scrolls `body`, which keeps the width of the area.
    explicit KitScrollArea(QWidget* body, QWidget* parent = nullptr);

protected:
    bool focusNextPrevChild(bool next) override;
};

} // namespace parlane
