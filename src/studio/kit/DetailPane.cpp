/*
 * Builds the detail side as a column: a fixed-height toolbar bar, then a scroll area whose body
 * stacks content above a trailing stretch. Toolbar items and content are added later through the
 * add methods. scrollToTop animates the vertical scroll bar to a widget's position within that
 * body.
 */
#include "studio/kit/DetailPane.h"

#include "studio/kit/KitAnimation.h"
#include "studio/kit/KitScrollArea.h"
#include "studio/kit/StudioPalette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace parlane {
namespace {

class ToolbarBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills the whole bar, then overdraws its bottom pixel row as the hairline; the toolbar
    // layout's bottom margin of 1 keeps items off that row.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), StudioPalette::surface5.on(this));
        painter.fillRect(QRect(0, height() - 1, width(), 1), StudioPalette::line1.on(this));
    }
};

} // namespace

DetailPane::DetailPane(QWidget* parent) : QWidget(parent), toolbar_(new ToolbarBar)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_->setFixedHeight(kToolbarHeight);
    toolbarLayout_ = new QHBoxLayout(toolbar_);
    toolbarLayout_->setContentsMargins(14, 0, 14, 1);
    toolbarLayout_->setSpacing(10);
    column->addWidget(toolbar_);

    auto* body = new QWidget;
    content_ = new QVBoxLayout(body);
    content_->setContentsMargins(26, 22, 26, 34);
    content_->setSpacing(0);
    // The stretch must stay last so content packs at the top; addContent inserts just before it at
    // count() - 1.
    content_->addStretch();
    scroll_ = new KitScrollArea(body);
    column->addWidget(scroll_, 1);
}

void DetailPane::addToolbarItem(QWidget* item)
{
    toolbarLayout_->addWidget(item, 0, Qt::AlignVCenter);
}

void DetailPane::addToolbarStretch()
{
    toolbarLayout_->addStretch(1);
}

void DetailPane::addContent(QWidget* content)
{
    // Only Expanding or MinimumExpanding carry the expand flag and fill the width; any other
    // policy is left-aligned at its ideal width.
    const bool fills = content->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
    content_->insertWidget(content_->count() - 1, content, 0, fills ? Qt::Alignment() : Qt::AlignLeft);
}

void DetailPane::scrollToTop(QWidget* content, int milliseconds, QEasingCurve::Type curve)
{
    // With no body widget there is nothing to map into, so nothing scrolls.
    if (!scroll_->widget())
        return;
    // The target is content's top in body coordinates; content must lie inside the body for mapTo
    // to hold.
    const int top = content->mapTo(scroll_->widget(), QPoint(0, 0)).y();
    KitAnimation::scrollTo(scroll_->verticalScrollBar(), top, milliseconds, curve);
}

} // namespace parlane
