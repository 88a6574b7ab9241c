/*
 * A rounded box whose fill and outline come from colour tokens at each paint; the widgets it holds
 * stack in a vertical column inside the given inset, with no spacing between them.
 */
#include "kit/OutlinedBox.h"

#include "kit/KitPainting.h"

#include <QPainter>
#include <QVBoxLayout>

namespace parlane {

OutlinedBox::OutlinedBox(double radius, ColorToken fill, ColorToken outline, QMargins inset, QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(fill), outline_(outline), column_(new QVBoxLayout(this))
{
    column_->setContentsMargins(inset);
    column_->setSpacing(0);
}

void OutlinedBox::addContent(QWidget* content)
{
    column_->addWidget(content);
}

void OutlinedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintOutlined(painter, rect(), radius_, fill_.on(this), outline_.on(this));
}

} // namespace parlane
