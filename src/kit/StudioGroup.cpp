/*
 * Builds a rounded, outlined box with a title row, a hairline and a content column, placed in a
 * CappedLayout. addContent appends widgets to that column in call order.
 */
#include "kit/StudioGroup.h"

#include "kit/CappedLayout.h"
#include "kit/Hairline.h"
#include "kit/KitPainting.h"
#include "kit/KitText.h"

#include <QPainter>
#include <QVBoxLayout>

namespace parlane {
namespace {

class GroupBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintOutlined(painter, rect(), 9, StudioPalette::surface6.on(this), StudioPalette::line2.on(this));
    }
};

} // namespace

StudioGroup::StudioGroup(const QString& title, QWidget* parent) : QWidget(parent), box_(new GroupBox)
{
    auto* outer = new CappedLayout(this);
    outer->setWidget(box_);
    auto* column = new QVBoxLayout(box_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading = new KitText(title, StudioFont::semibold12, StudioPalette::ink3);
    heading->setObjectName("groupTitle");
    heading->setContentsMargins(0, 0, 0, 0);
    auto* headingRow = new QHBoxLayout;
    // The title's padding is 13 at the sides and 10 above and below, so the hairline sits 10 under
    // the title.
    headingRow->setContentsMargins(13, 10, 13, 10);
    headingRow->addWidget(heading);
    column->addLayout(headingRow);
    column->addWidget(new Hairline(Hairline::Axis::horizontal, StudioPalette::surface10));
    // Content rows stack directly under the hairline, with no margin or gap between them.
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(0);
    column->addLayout(content_);
    // Takes the width it is offered but keeps its hinted height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StudioGroup::addContent(QWidget* content)
{
    content_->addWidget(content);
}

} // namespace parlane
