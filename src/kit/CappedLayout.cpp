/*
 * Places a single item at the leading edge of the rectangle it is given and caps its width at
 * maximumWidth_. The size hint, minimum size and height-for-width report the item's own figures
 * with the width capped, so the parent sizes the space for what will actually be placed. The
 * layout owns its item: adding another deletes the previous one, and takeAt hands ownership back.
 */
#include "kit/CappedLayout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace parlane {

CappedLayout::CappedLayout(QWidget* parent, int maximumWidth) : QLayout(parent), maximumWidth_(maximumWidth)
{
    setContentsMargins(0, 0, 0, 0);
}

CappedLayout::~CappedLayout()
{
    delete item_;
}

void CappedLayout::setWidget(QWidget* widget)
{
    addChildWidget(widget);
    addItem(new QWidgetItem(widget));
}

void CappedLayout::addItem(QLayoutItem* item)
{
    delete item_;
    item_ = item;
    invalidate();
}

QLayoutItem* CappedLayout::itemAt(int index) const
{
    return index == 0 ? item_ : nullptr;
}

QLayoutItem* CappedLayout::takeAt(int index)
{
    if (index != 0 || !item_)
        return nullptr;
    QLayoutItem* taken = item_;
    item_ = nullptr;
    return taken;
}

QSize CappedLayout::sizeHint() const
{
    if (!item_)
        return {};
    QSize s = item_->sizeHint();
    s.setWidth(std::min(s.width(), maximumWidth_));
    // Wrapping content is as tall as it is at the width it has now (before the first layout: at its hint).
    if (item_->hasHeightForWidth()) {
        // The height is asked at the width setGeometry will give, e.g. a 900-wide geometry with a
        // 680 cap asks for the height at 680.
        const int width = geometry().width() > 0 ? std::min(geometry().width(), maximumWidth_) : s.width();
        s.setHeight(item_->heightForWidth(width));
    }
    return s;
}

QSize CappedLayout::minimumSize() const
{
    if (!item_)
        return {};
    QSize s = item_->minimumSize();
    s.setWidth(std::min(s.width(), maximumWidth_));
    return s;
}

bool CappedLayout::hasHeightForWidth() const
{
    return item_ && item_->hasHeightForWidth();
}

int CappedLayout::heightForWidth(int width) const
{
    return item_ ? item_->heightForWidth(std::min(width, maximumWidth_)) : 0;
}

void CappedLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (!item_)
        return;
    const int width = std::min(rect.width(), maximumWidth_);
    // Leading edge: the right-to-left direction puts it at the right.
    const int x = parentWidget() && parentWidget()->isRightToLeft() ? rect.right() - width + 1 : rect.x();
    item_->setGeometry(QRect(x, rect.y(), width, rect.height()));
}

} // namespace parlane
