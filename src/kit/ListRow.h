#pragma once
// A single selectable row as a widget (an "unsaved" row, a short list): it looks exactly like the rows a
// ListRows paints, keeps its own hover, runs its action on a click anywhere in it, and has a context menu.

#include "kit/WithHover.h"

#include "kit/ListRowData.h"

#include <QWidget>

#include <functional>

class QMenu;

namespace parlane {

class ListRow : public WithHover<QWidget> {
    Q_OBJECT
    Q_PROPERTY(QString text READ title)
public:
    explicit ListRow(ListRowData data, std::function<void()> action = {}, QWidget* parent = nullptr);

    const ListRowData& data() const { return data_; }
    // Repaints only when something shown changed.
    void setData(const ListRowData& data);
    QString title() const { return data_.title; }
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    void setContextMenu(std::function<void(QMenu*)> fill) { contextMenu_ = std::move(fill); }
    bool isHovering() const { return hovering_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    ListRowData data_;
    std::function<void()> action_;
    std::function<void(QMenu*)> contextMenu_;
    bool pressed_ = false;
};

} // namespace parlane
