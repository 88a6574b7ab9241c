/*
 * A single row widget that measures and draws itself through ListRowPainter from its own
 * ListRowData. It runs its action only when a left press and the following left release both land
 * on it. Its context menu is built afresh each time from a fill callback.
 */
#include "kit/ListRow.h"

#include "kit/Appearance.h"
#include "kit/InputStyle.h"
#include "kit/ListRowPainter.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace parlane {

ListRow::ListRow(ListRowData data, std::function<void()> action, QWidget* parent)
    : WithHover<QWidget>(parent), data_(std::move(data)), action_(std::move(action))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void ListRow::setData(const ListRowData& data)
{
    if (data == data_)
        return;
    // A change in title, badges or title line limit makes the layout ask for the height again; any
    // other difference only repaints.
    const bool resized =
        data.title != data_.title || data.badges != data_.badges || data.titleLineLimit != data_.titleLineLimit;
    data_ = data;
    if (resized)
        updateGeometry();
    update();
}

QSize ListRow::sizeHint() const
{
    // Until the widget has a real width, the height is measured at 296; the width reported is
    // always 296, so a row 400 wide answers 296 × heightForWidth(400).
    const int width = testAttribute(Qt::WA_Resized) && this->width() > 0 ? this->width() : 296;
    return {296, heightForWidth(width)};
}

int ListRow::heightForWidth(int width) const
{
    return ListRowPainter::height(data_, width);
}

void ListRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ListRowPainter::paint(painter, rect(), data_, hovering_, StudioAppearance::of(this));
}

void ListRow::mousePressEvent(QMouseEvent* event)
{
    // Only a left press is recorded; a right or middle press clears it, so no action follows.
    pressed_ = event->button() == Qt::LeftButton;
}

void ListRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the row cancels the click, so dragging off before letting go runs nothing.
    const bool inside = rect().contains(event->position().toPoint());
    if (pressed_ && inside && event->button() == Qt::LeftButton && action_)
        action_();
    pressed_ = false;
}

void ListRow::contextMenuEvent(QContextMenuEvent* event)
{
    if (!contextMenu_)
        return;
    // The menu deletes itself on close; when the callback adds nothing it is deleted at once and
    // nothing pops up.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    styleMenu(menu);
    contextMenu_(menu);
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

} // namespace parlane
